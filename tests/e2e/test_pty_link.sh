# pty:PATH: PATH links to the far end before the screen starts, a program on
# that name talks to the terminal, and the link goes when Tesmor ends, by its
# own way out or by a signal.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

link="$E2E_DIR/com1"
start_tesmor --com1 "pty:$link"
wait_until "[ -L '$link' ]" || fail "no link at $link"
case "$(readlink "$link")" in /dev/pts/*) ;; *) fail "the link points at $(readlink "$link")" ;; esac
enter_terminal_on_defaults
# The writer keeps the far end open a moment: carrier is seen at a modest rate.
(sleep 0.3; printf 'through the link'; sleep 2) > "$link" &
writer=$!
wait_for "through the link"
wait "$writer"
send_keys M-x
wait_for "Exit - Are you sure (Y,N)?"
send_keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "tesmor ended with $status"
[ ! -L "$link" ] || fail "the link outlived Tesmor"
expect_stty_unchanged

for signal in TERM HUP; do
    start_tesmor --com1 "pty:$link"
    wait_for "Load Config File (Y,N)"
    [ -L "$link" ] || fail "SIG$signal: no link"
    stop_tesmor "$signal"
    wait_exit >/dev/null
    [ ! -L "$link" ] || fail "SIG$signal: the link outlived Tesmor"
    expect_stty_unchanged
done

# A link left by a killed run is taken over.
start_tesmor --com1 "pty:$link"
wait_for "Load Config File (Y,N)"
stop_tesmor KILL
wait_exit >/dev/null
[ -L "$link" ] || fail "SIGKILL: the link should stay behind"
start_tesmor --com1 "pty:$link"
wait_for "Load Config File (Y,N)"
stop_tesmor TERM
wait_exit >/dev/null
[ ! -L "$link" ] || fail "the stale link was not taken over"
pass
