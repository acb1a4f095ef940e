# A sender offering names with directories and drives (../x, /etc/x,
# c:\dir\x): each file lands in the download directory under its last name
# component, and nothing is written anywhere else.
source "$(dirname "$0")/zmodem_lib.sh"
e2e_init "$1"
need_lrzsz

mkdir -p "$PEER/sub" "$E2E_WORK/dl"
echo "up one" > "$PEER/x1"
echo "absolute" > "$PEER/x2"
echo "dos path" > "$PEER/sub/c:\\dir\\x3"
before=$(cd "$E2E_DIR" && find . -path ./state -prune -o -print | sort)

write_config
# -f: the names as given, directories and all.
start_configured --com1 "exec:cd '$PEER/sub' && sz -f ../x1 '$PEER/x2' 'c:\\dir\\x3'"
zmodem_download 'C:\DL'
wait_transfer_end

[ "$(cat "$E2E_WORK/dl/X1" 2>/dev/null)" = "up one" ] || fail "../x1 not stored as X1: $(ls "$E2E_WORK/dl")"
[ "$(cat "$E2E_WORK/dl/X2" 2>/dev/null)" = "absolute" ] || fail "an absolute name not stored as X2"
[ "$(cat "$E2E_WORK/dl/X3" 2>/dev/null)" = "dos path" ] || fail "c:\\dir\\x3 not stored as X3"
after=$(cd "$E2E_DIR" && find . -path ./state -prune -o -print | sort)
new=$(comm -13 <(echo "$before") <(echo "$after"))
expected=$(printf '%s\n' ./work/Tesmor.CFG ./work/dl/X1 ./work/dl/X2 ./work/dl/X3 | sort)
[ "$new" = "$(comm -13 <(echo "$before") <(echo "$expected"))" ] || fail "files written elsewhere: $new"
send_keys M-x y
wait_exit >/dev/null
pass
