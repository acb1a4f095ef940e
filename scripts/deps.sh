#!/usr/bin/env bash
# Installs the Debian packages Tesmor needs to build, test and run, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++              # build
  libncurses-dev                     # ncursesw: the user's terminal
  libssh-dev                         # ssh: lines (the SSH protocol, host keys, logins), in the SSH module
  libgtest-dev libgmock-dev          # unit tests
  libbenchmark-dev                   # benchmarks
  clang libclang-rt-14-dev           # fuzz targets (libFuzzer)
  clang-tidy                         # static checks (scripts/tidy.sh; checks in .clang-tidy)
  tmux socat                         # end-to-end tests: a terminal to drive, pty pairs
  inetutils-telnetd                  # end-to-end tests: a real telnet server to log in to
  ser2net                            # end-to-end tests: an RFC 2217 server for rfc2217: lines
  openssh-server                     # end-to-end tests: a real sshd for ssh: lines (own port and config)
  lrzsz                              # ZMODEM peers (sz, rz): end-to-end tests and fixture captures
  python3                            # benchmark scripts
  python3-pyte                       # a VT emulator the ANSI-BBS emulation is compared with
  picocom tio minicom                # the side-by-side bench: peer terminals on the same workload
  groff-base man-db                  # the manual: its test renders tesmor.1 with groff -ww
  lintian                            # the package test: the .deb passes Debian's checks
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
