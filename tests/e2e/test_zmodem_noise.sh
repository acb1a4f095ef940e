# A noisy line, one spoiled byte every few KiB in one direction: downloads and
# uploads still end byte-identical, and the error count rises.
source "$(dirname "$0")/zmodem_lib.sh"
e2e_init "$1"
need_lrzsz
relay="python3 '$(cd "$(dirname "$0")" && pwd)/noise_relay.py'"

make_binary "$PEER/noisy.bin" 12000
make_binary "$E2E_WORK/up.bin" 12000
write_config

# Errors are shown while the window is up.
watch_errors() {
    E2E_TIMEOUT=$E2E_TRANSFER_TIMEOUT wait_until "screen_text | grep -q 'Error count...: [1-9]'" ||
        fail "no error was counted"
}

start_configured --com1 "exec:cd '$PEER' && exec $relay down 5000 sz noisy.bin"
zmodem_download 'C:\'
watch_errors
wait_transfer_end
expect_same "$PEER/noisy.bin" "$E2E_WORK/NOISY.BIN"
send_keys M-x y
wait_exit >/dev/null

start_configured --com1 "exec:cd '$PEER' && exec $relay up 4000 rz"
zmodem_upload up.bin
watch_errors
wait_transfer_end
expect_same "$E2E_WORK/up.bin" "$PEER/up.bin"
send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
pass
