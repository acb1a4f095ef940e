# ALT Z: the command interpreter gets the user's terminal; EXIT comes back to
# the terminal screen as it was.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
export COMSPEC=/bin/sh

start_tesmor --com1 exec:cat
enter_terminal_on_defaults
send_text "before the shell"
wait_for "before the shell"
before=$(screen_text)

send_keys M-z
wait_until "! screen_text | grep -qF 'ALT Q = Help'" || fail "the shell did not start"
wait_for "Type EXIT to return to Tesmor."
send_text 'echo shell-$((6*7))'
send_keys Enter
wait_for "shell-42"
send_text "exit"
send_keys Enter
wait_for "ALT Q = Help"
wait_for "before the shell"
[ "$(screen_text)" = "$before" ] || fail "the screen did not come back as it was"

send_text "after"
wait_for "before the shellafter"

send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
