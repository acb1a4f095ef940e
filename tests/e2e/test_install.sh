# cmake --install puts the binary, the SSH module, the manual, the copyright
# and the changelog under the prefix, and the installed binary runs from there
# and loads its module for an ssh: line; without a usable module that line
# fails in one line, as a bad line does. The Debian package holds the same
# files, depends on libssh for the module and, where lintian is installed,
# passes it with no error and no warning.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
build=$(dirname "$TESMOR")
prefix="$E2E_DIR/prefix"

cmake --install "$build" --prefix "$prefix" >"$E2E_STATE/log" 2>&1 ||
    fail "cmake --install failed: $(cat "$E2E_STATE/log")"
[ -x "$prefix/bin/tesmor" ] || fail "no binary at $prefix/bin/tesmor"
zcat "$prefix/share/man/man1/tesmor.1.gz" | cmp -s - "$(dirname "$0")/../../tesmor.1" ||
    fail "the manual is not at $prefix/share/man/man1/tesmor.1.gz"
[ -s "$prefix/share/doc/tesmor/copyright" ] || fail "no copyright file"
zcat "$prefix/share/doc/tesmor/changelog.gz" | grep -q "^tesmor (1.0)" || fail "no changelog"
[ "$("$prefix/bin/tesmor" --version)" = "tesmor 1.0" ] || fail "the installed binary does not run"

module=$(find "$prefix" -name tesmor-ssh.so)
[[ "$module" == "$prefix"/lib*/tesmor/modules/tesmor-ssh.so ]] || fail "the SSH module is at '$module'"
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh_line="ssh:nobody@127.0.0.1:$closed"
"$prefix/bin/tesmor" --com1 "$ssh_line" </dev/null >/dev/null 2>"$E2E_STATE/ssh"
grep -q "cannot connect to 127.0.0.1:$closed" "$E2E_STATE/ssh" ||
    fail "the installed binary did not reach the line through its module: $(cat "$E2E_STATE/ssh")"
mv "$module" "$module.kept"
for broken in missing "not a module"; do
    [ "$broken" = missing ] || printf '%s' "$broken" >"$module"
    "$prefix/bin/tesmor" --com1 "$ssh_line" </dev/null >/dev/null 2>"$E2E_STATE/ssh"
    status=$?
    [ "$status" -eq 2 ] || fail "a $broken module ended with $status, expected 2"
    [ "$(wc -l <"$E2E_STATE/ssh")" -eq 1 ] && grep -qF "cannot load the SSH module $module: " "$E2E_STATE/ssh" ||
        fail "a $broken module: $(cat "$E2E_STATE/ssh")"
done
mv "$module.kept" "$module"
if command -v man >/dev/null; then
    MANPATH="$prefix/share/man" man -P cat tesmor 2>&1 | grep -q "serial communications" ||
        fail "man tesmor does not find the installed manual"
fi

# The package, made from the same build into a directory of its own, with a
# maintainer given to cpack (the build's own may be unset).
command -v dpkg-deb >/dev/null || pass
maintainer="Package Test <package-test@tesmor.org>"
(cd "$build" && cpack --config ./CPackConfig.cmake -B "$E2E_DIR/pkg" \
    -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer") >"$E2E_STATE/log" 2>&1 ||
    fail "cpack failed: $(cat "$E2E_STATE/log")"
# The build's changelog goes back to its own maintainer.
touch "$build/doc/changelog"
cmake --build "$build" --target tesmor_docs >/dev/null 2>&1 || fail "the changelog was not made again"
deb=$(ls "$E2E_DIR"/pkg/tesmor_1.0_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package: $(ls "$E2E_DIR/pkg")"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/tesmor ./usr/lib/tesmor/modules/tesmor-ssh.so ./usr/share/man/man1/tesmor.1.gz ./usr/share/doc/tesmor/copyright \
    ./usr/share/doc/tesmor/changelog.gz; do
    grep -qxF "$file" <<<"$contents" || fail "$file is not in the package"
done
dpkg-deb -f "$deb" Depends | grep -q "libssh" || fail "no libssh in Depends: $(dpkg-deb -f "$deb" Depends)"
if command -v lintian >/dev/null; then
    # E: errors, W: warnings; I: (information) and the note about root are fine.
    lintian "$deb" >"$E2E_STATE/lintian" 2>&1
    ! grep -E '^[EW]: ' "$E2E_STATE/lintian" || fail "lintian: $(cat "$E2E_STATE/lintian")"
fi
pass
