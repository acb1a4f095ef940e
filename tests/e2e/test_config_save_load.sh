# The setup survives a run: choose 57600 and COM1 in the modem setup menu, save
# it into the files path, leave; started again from that directory and loaded
# with Y, the status line shows the saved speed.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

mkdir -p "$E2E_WORK/programs"   # the default files path, C:\programs

start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys n
wait_for "Tesmor Modem Setup"
send_keys F G
wait_for "Current Config: Com1,57600,N,8,1"
send_keys U
wait_for "Saving Config File..."
wait_until "! screen_text | grep -qF 'Saving Config File...'" || fail "the save message stayed"
expect_running
send_keys Escape
wait_for "Tesmor Terminal ready."
send_keys M-x
wait_for "Exit - Are you sure (Y,N)?"
send_keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "the first run ended with $status"
expect_stty_unchanged

config="$E2E_WORK/programs/Tesmor.CFG"
[ -f "$config" ] || fail "no Tesmor.CFG in the files path"
[ ! -e "$E2E_WORK/Tesmor.CFG" ] || fail "Tesmor.CFG also landed in the start directory"
[ ! -e "$E2E_WORK/programs/Tesmor.NEW" ] || fail "the new file was left beside the saved one"
[ "$(wc -l < "$config")" = 351 ] || fail "the file has $(wc -l < "$config") lines, not 351"
[ "$(tr -cd '\r' < "$config" | wc -c)" = 351 ] || fail "the lines do not all end in CR LF"
[ "$(sed -n 2p "$config" | tr -d '\r')" = 57600 ] || fail "line 2 is not 57600"

e2e_tmux kill-server 2>/dev/null
E2E_WORK="$E2E_WORK/programs"   # start again from the files path
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys Y
wait_for "Tesmor Terminal ready."
wait_until "row 25 | grep -qF '57600,N,8,1'" || fail "the status line does not show 57600,N,8,1"
send_keys M-x
wait_for "Exit - Are you sure (Y,N)?"
send_keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "the second run ended with $status"
expect_stty_unchanged
pass
