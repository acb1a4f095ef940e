# cmake --install puts the binary and the manual under the prefix, and the
# installed binary runs from there.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
build=$(dirname "$TESMOR")
prefix="$E2E_DIR/prefix"

cmake --install "$build" --prefix "$prefix" >"$E2E_STATE/log" 2>&1 ||
    fail "cmake --install failed: $(cat "$E2E_STATE/log")"
[ -x "$prefix/bin/tesmor" ] || fail "no binary at $prefix/bin/tesmor"
cmp -s "$prefix/share/man/man1/tesmor.1" "$(dirname "$0")/../../tesmor.1" ||
    fail "the manual is not at $prefix/share/man/man1/tesmor.1"
[ "$("$prefix/bin/tesmor" --version)" = "tesmor 1.0" ] || fail "the installed binary does not run"
if command -v man >/dev/null; then
    MANPATH="$prefix/share/man" man -P cat tesmor 2>&1 | grep -q "serial communications" ||
        fail "man tesmor does not find the installed manual"
fi
echo "ok"
