# Capture: ALT U with O opens the buffer, what arrives is collected, and C
# writes the capture file byte for byte as it arrived.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

start_tesmor --com1 exec:cat
enter_terminal_on_defaults

send_keys M-u
wait_for "Capture Buffer Menu"
send_keys o
wait_for "Status  : Open"
send_keys Escape
wait_for "Buffer: Open"

send_text "captured line"
send_keys Enter
send_text "second"
wait_for "second"

send_keys M-u
wait_for "Capture Buffer Menu"
send_keys c
wait_for "Status  : Close"
send_keys Escape
wait_for "Tesmor v1.0"

capture="$E2E_WORK/Tesmor.Buf"
[ -f "$capture" ] || fail "no capture file"
expected=$(printf 'captured line\rsecond' | od -An -tx1)
actual=$(od -An -tx1 < "$capture")
[ "$actual" = "$expected" ] || fail "capture file holds:$actual; expected:$expected"

send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
