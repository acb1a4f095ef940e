# Every way out cleans up: a terminal that cannot show the screen is refused
# before it starts; SIGTERM or SIGHUP removes a tty: line's UUCP lock file and
# hangs up on the DOS shell, which would otherwise live on reading the keys.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
real=$TESMOR

# TERM=dumb: one line on standard error and exit 2, as for an unknown type.
for term in dumb no-such-terminal; do
    TESMOR="$E2E_STATE/term.sh"
    printf '#!/bin/bash\nexport TERM=%s\nexec "%s" "$@"\n' "$term" "$real" > "$TESMOR"
    chmod +x "$TESMOR"
    start_tesmor --com1 none
    status=$(wait_exit)
    [ "$status" = 2 ] || fail "TERM=$term: exit status $status, expected 2"
    [ "$(wc -l < "$E2E_STATE/stderr")" -eq 1 ] || fail "TERM=$term: not one line: $(cat "$E2E_STATE/stderr")"
    grep -qF "'$term'" "$E2E_STATE/stderr" || fail "TERM=$term: the type is not named: $(cat "$E2E_STATE/stderr")"
    expect_stty_unchanged
done
TESMOR=$real

# The lock file of a tty: line goes with the signal.
if [ -w /var/lock/ ] && command -v python3 >/dev/null; then
    python3 -c 'import os, pty, time
m, s = pty.openpty()
print(os.ttyname(s), flush=True)
time.sleep(120)' > "$E2E_STATE/pty" &
    holder=$!
    wait_until "[ -s '$E2E_STATE/pty' ]" || fail "no pty"
    device=$(cat "$E2E_STATE/pty")
    lock="/var/lock/LCK..$(echo "${device#/dev/}" | tr / _)"
    for signal in TERM HUP; do
        start_tesmor --com1 "tty:$device"
        wait_for "Load Config File (Y,N)"
        [ -e "$lock" ] || fail "no lock file $lock while the line is in use"
        stop_tesmor "$signal"
        wait_exit >/dev/null
        [ ! -e "$lock" ] || { rm -f "$lock"; fail "SIG$signal left the lock file $lock"; }
    done
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
else
    echo "SKIP: lock files: /var/lock is not writable here (or no python3)"
fi

# SIGTERM while the DOS shell runs: the shell goes too.
export COMSPEC=/bin/bash
start_tesmor --com1 loopback
enter_terminal_on_defaults
send_keys M-z
wait_for "Type EXIT to return to Tesmor."
send_text "echo \$\$ > '$E2E_STATE/shell.pid'"
send_keys Enter
wait_until "[ -s '$E2E_STATE/shell.pid' ]" || fail "the shell did not start"
shell=$(cat "$E2E_STATE/shell.pid")
stop_tesmor TERM
wait_exit >/dev/null
wait_until "! kill -0 $shell 2>/dev/null" || { kill -KILL "$shell"; fail "the shell outlived Tesmor"; }
expect_stty_unchanged
pass
