# ALT S with the internal ZMODEM against lrzsz's rz: a read-only file, given
# by name relative to the files path, arrives byte-identical.
source "$(dirname "$0")/zmodem_lib.sh"
e2e_init "$1"
need_lrzsz

make_binary "$E2E_WORK/upload.bin" 9000
chmod 444 "$E2E_WORK/upload.bin"

write_config
start_configured --com1 "exec:cd '$PEER' && rz"
zmodem_upload upload.bin
wait_transfer_end

[ -f "$PEER/upload.bin" ] || fail "nothing arrived: $(ls "$PEER")"
expect_same "$E2E_WORK/upload.bin" "$PEER/upload.bin"
send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
pass
