# A terminal too small for the 80x25 screen says so until it is big enough; a
# larger one shows the screen at its top left; every resize redraws.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

start_tesmor
wait_for "Load Config File (Y,N)"

e2e_tmux resize-window -t e2e -x 60 -y 20
wait_for "Tesmor needs an 80x25 terminal; this one is 60x20."
screen_text | grep -qF "Load Config" && fail "the screen shows through the message"

e2e_tmux resize-window -t e2e -x 100 -y 30
wait_for "Load Config File (Y,N)"
expect_row 2 "                    Tesmor  v1.0"
expect_row 4 "Load Config File (Y,N)"
screen_text | grep -qF "needs an 80x25" && fail "the message stayed"

e2e_tmux resize-window -t e2e -x 80 -y 25
wait_for "Load Config File (Y,N)"
expect_running
stop_tesmor TERM
wait_exit >/dev/null
expect_stty_unchanged
pass
