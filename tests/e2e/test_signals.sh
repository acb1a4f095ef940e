# Every signal that ends Tesmor gives the terminal back first: settings as
# they were, main screen, cursor shown; and Tesmor dies of that signal.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

for signal in TERM HUP INT QUIT SEGV BUS FPE ILL ABRT; do
    start_tesmor
    wait_for "Load Config File (Y,N)"
    stop_tesmor "$signal"
    status=$(wait_exit)
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, expected $expected"
    expect_stty_unchanged
    expect_screen_left
done
pass
