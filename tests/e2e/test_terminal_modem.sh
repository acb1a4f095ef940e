# The built-in modem behind COM1: AT and Enter answer OK.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

start_tesmor --com1 modem
enter_terminal_on_defaults

send_text "AT"
send_keys Enter
wait_for "OK"

send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
