# The terminal against a far end that echoes (cat): typed text comes back on
# the screen, ALT E adds the local echo, ALT Q shows the help screen and the
# key that leaves it goes on to the line.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

start_tesmor --com1 exec:cat
enter_terminal_on_defaults
wait_for "ALT Q = Help"
expect_row 1 "Tesmor Terminal ready."

send_text "hello"
wait_for "hello"
expect_row 3 "hello"

# Control keys are ordinary keys: they go down the line and come back, shown as
# their code page 437 glyphs (^C heart, ^S double bang, ^Q left pointer, ^Z right
# arrow, ^\ right angle), and Tesmor is neither stopped nor frozen.
send_keys Enter C-c C-s C-q C-z 'C-\'
wait_for "♥‼◄→∟"
expect_running

send_keys M-e
wait_for " ECHO "
# One key at a time: each shows twice, once from here and once from the far end.
send_text "q"
wait_for "qq"
send_text "w"
wait_for "qqww"

send_keys M-q
wait_for "HELP MENU"
wait_for "ALT Q - This Screen (HELP SCREEN)"
wait_for "Stack usage: "
send_keys z
wait_for "zz"
screen_text | grep -qF "HELP MENU" && fail "the help screen stayed"
expect_row 1 "Tesmor Terminal ready."

leave_with_alt_x
pass
