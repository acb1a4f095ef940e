# Protocol A is lrzsz run through the command interpreter: its upload command
# is a script that runs sz on its third argument (after the speed and the
# port), its download command one that runs rz. The serial line is their
# standard input and output, so they talk to the far end's rz and sz.
source "$(dirname "$0")/zmodem_lib.sh"
e2e_init "$1"
need_lrzsz
export COMSPEC=/bin/sh

printf '#!/bin/sh\necho "$@" > "%s/up.args"\nexec sz "$3"\n' "$E2E_STATE" > "$E2E_DIR/zup"
printf '#!/bin/sh\nexec rz\n' > "$E2E_DIR/zdown"
chmod +x "$E2E_DIR/zup" "$E2E_DIR/zdown"
make_binary "$E2E_WORK/send.bin" 8000
make_binary "$PEER/fetch.bin" 8000

write_config "$E2E_DIR/zup" "$E2E_DIR/zdown"
start_configured --com1 "exec:cd '$PEER' && rz"
zmodem_upload send.bin a
wait_for "Sending File send.bin"
wait_for " /C $E2E_DIR/zup 57600 1 send.bin"
wait_for "57600,N,8,1"   # the terminal screen is back
[ "$(cat "$E2E_STATE/up.args")" = "57600 1 send.bin" ] || fail "the program got: $(cat "$E2E_STATE/up.args")"
wait_until "cmp -s '$E2E_WORK/send.bin' '$PEER/send.bin'" || fail "send.bin did not arrive intact"
send_keys M-x y
wait_exit >/dev/null

# The download runs in the files path (C:\), whatever directory was typed.
mkdir -p "$E2E_WORK/elsewhere"
start_configured --com1 "exec:cd '$PEER' && sz fetch.bin"
zmodem_download 'C:\ELSEWHERE' a
wait_for "Receiving Files to Directory C:\\ELSEWHERE"
wait_for "57600,N,8,1"
wait_until "cmp -s '$PEER/fetch.bin' '$E2E_WORK/fetch.bin'" || fail "fetch.bin did not arrive intact"
send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
