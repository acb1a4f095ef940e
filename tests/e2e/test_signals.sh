# Every signal that ends Tesmor gives the terminal back first: settings as
# they were, main screen, cursor shown; and Tesmor dies of that signal.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# PIPE: a trace written into a pipe whose reader has gone; XFSZ, XCPU: limits;
# ALRM, USR1, USR2, SYS: a stray kill. Their default action ends the process too.
for signal in TERM HUP INT QUIT SEGV BUS FPE ILL ABRT PIPE ALRM USR1 USR2 XCPU XFSZ SYS; do
    start_tesmor
    wait_for "Load Config File (Y,N)"
    stop_tesmor "$signal"
    status=$(wait_exit)
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, expected $expected"
    expect_stty_unchanged
    expect_screen_left
done
# Started under nohup, SIGHUP is ignored and must stay so: Tesmor goes on.
real=$TESMOR
TESMOR="$E2E_STATE/nohup.sh"
cat > "$TESMOR" <<NOHUP
#!/bin/bash
trap '' HUP
exec "$real" "\$@"
NOHUP
chmod +x "$TESMOR"
start_tesmor
wait_for "Load Config File (Y,N)"
stop_tesmor HUP
sleep 0.3
expect_running
stop_tesmor TERM
wait_exit >/dev/null
expect_stty_unchanged
TESMOR=$real
pass
