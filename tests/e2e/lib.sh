# Helpers for end-to-end tests: run the real tesmor in a detached 80x25 tmux
# session, type at it, read its screen, and check that the user's terminal is
# given back exactly as it was.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$1"                  # path of the tesmor binary
#   start_tesmor --com1 loopback   # starts it in the session's work directory
#   wait_for "Load Config File"    # bounded poll of the screen
#   send_keys y                    # tmux key names: Escape, Enter, M-x, F1, C-c ...
#   row 2                          # one screen row, trailing blanks trimmed
#   stop_tesmor TERM; wait_exit; expect_stty_unchanged; expect_screen_left
#
# Every wait is bounded; a failure prints the screen and ends the test.

set -u

E2E_TIMEOUT=${E2E_TIMEOUT:-10}     # seconds for any single wait
E2E_POLL=0.05

e2e_init() {
    TESMOR=$(readlink -f "$1")
    [ -x "$TESMOR" ] || { echo "e2e: no tesmor binary at '$1'" >&2; exit 1; }
    command -v tmux >/dev/null || { echo "e2e: tmux is not installed" >&2; exit 1; }
    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-e2e.XXXXXX")
    E2E_WORK="$E2E_DIR/work"     # the current directory (drive C:) of the run
    E2E_STATE="$E2E_DIR/state"
    mkdir -p "$E2E_WORK" "$E2E_STATE"
    E2E_SOCKET="tesmor-e2e-$$"
    E2E_MAIN=$BASHPID
    trap e2e_cleanup EXIT
    # A failure inside $(...) ends the whole test, not just that subshell.
    trap 'exit 1' USR1
}

e2e_cleanup() {
    local pid
    pid=$(tesmor_pid 2>/dev/null) && kill -KILL "$pid" 2>/dev/null
    tmux -L "$E2E_SOCKET" kill-server 2>/dev/null
    rm -rf "$E2E_DIR"
}

e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

fail() {
    echo "FAIL: $*" >&2
    if e2e_tmux has-session -t e2e 2>/dev/null; then
        echo "--- screen ---" >&2
        screen_text >&2
        echo "--------------" >&2
    fi
    [ -s "$E2E_STATE/stderr" ] && { echo "--- tesmor's stderr ---" >&2; cat "$E2E_STATE/stderr" >&2; }
    [ "$BASHPID" = "$E2E_MAIN" ] || kill -USR1 "$E2E_MAIN"
    exit 1
}

# Starts tesmor with these arguments. The pane runs a small wrapper that notes
# `stty -g` before and after, the process id and the exit status, and then
# keeps the pane open so the last screen can still be read.
start_tesmor() {
    local wrapper="$E2E_STATE/run.sh"
    e2e_tmux kill-session -t e2e 2>/dev/null
    rm -f "$E2E_STATE"/{pid,status,status.part,stty.before,stty.after,stderr}
    cat > "$wrapper" <<'WRAPPER'
state=$1; shift
stty -g > "$state/stty.before"
bash -c 'echo $$ > "$0/pid"; exec "$@"' "$state" "$@" 2> "$state/stderr"
echo $? > "$state/status.part"
stty -g > "$state/stty.after"
mv "$state/status.part" "$state/status"
exec sleep 100000
WRAPPER
    e2e_tmux new-session -d -s e2e -x 80 -y 25 -c "$E2E_WORK" \
        env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash "$wrapper" "$E2E_STATE" "$TESMOR" "$@" \
        || fail "cannot start tmux"
    e2e_tmux set-option -t e2e status off >/dev/null
    wait_until "[ -s '$E2E_STATE/pid' ]" || fail "tesmor did not start"
}

tesmor_pid() { [ -s "$E2E_STATE/pid" ] && cat "$E2E_STATE/pid"; }

# Runs a shell test until it holds, for at most E2E_TIMEOUT seconds.
wait_until() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while ! eval "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep "$E2E_POLL"
    done
}

screen_text() { e2e_tmux capture-pane -p -t e2e; }
# The screen with its colours and attributes as escape sequences.
screen_with_attributes() { e2e_tmux capture-pane -p -e -t e2e; }
row() { screen_text | sed -n "${1}p" | sed 's/ *$//'; }

wait_for() {
    local text=$1
    wait_until "screen_text | grep -qF -- \"\$text\"" || fail "'$text' did not appear"
}

send_keys() { e2e_tmux send-keys -t e2e "$@"; }
send_text() { e2e_tmux send-keys -t e2e -l -- "$1"; }

expect_row() {
    local number=$1 expected=$2 actual
    actual=$(row "$number")
    [ "$actual" = "$expected" ] || fail "row $number is '$actual', expected '$expected'"
}

# The screen stays as it is for a little while (nothing redraws behind it).
expect_screen_stays() {
    local before=$1 now
    sleep 0.3
    now=$(screen_text)
    [ "$now" = "$before" ] || fail "the screen changed"
}

expect_running() {
    local pid
    pid=$(tesmor_pid) && kill -0 "$pid" 2>/dev/null || fail "tesmor is not running"
    [ ! -e "$E2E_STATE/status" ] || fail "tesmor has ended"
}

stop_tesmor() {
    local pid
    pid=$(tesmor_pid) || fail "no tesmor to stop"
    kill "-${1:-TERM}" "$pid"
}

# Waits until tesmor has ended; prints its exit status.
wait_exit() {
    wait_until "[ -e '$E2E_STATE/status' ]" || fail "tesmor did not end"
    cat "$E2E_STATE/status"
}

expect_stty_unchanged() {
    cmp -s "$E2E_STATE/stty.before" "$E2E_STATE/stty.after" ||
        fail "terminal settings changed: $(cat "$E2E_STATE/stty.before") -> $(cat "$E2E_STATE/stty.after")"
}

# The full screen is gone: main screen back, cursor shown.
expect_screen_left() {
    local state
    state=$(e2e_tmux display-message -p -t e2e '#{alternate_on},#{cursor_flag}')
    [ "$state" = "0,1" ] || fail "screen not left (alternate screen, cursor shown: $state)"
}

pass() { echo "PASS: $(basename "$0")"; exit 0; }

# ALT X, answered Y: tesmor ends with 0 and leaves the terminal's settings as
# they were.
leave_with_alt_x() {
    local status
    send_keys M-x
    wait_for "Exit - Are you sure (Y,N)?"
    send_keys y
    status=$(wait_exit)
    [ "$status" -eq 0 ] || fail "exit status $status"
    expect_stty_unchanged
}

# tesmor OPTION VALUE ends before the screen starts: exit 2, one line on
# stderr naming the option, nothing on stdout.
expect_bad_option_value() {
    local status
    "$TESMOR" "$1" "$2" > "$E2E_STATE/out" 2> "$E2E_STATE/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$1 $2: exit status $status"
    [ "$(wc -l < "$E2E_STATE/err")" -eq 1 ] || fail "$1 $2: not one line on stderr: $(cat "$E2E_STATE/err")"
    grep -qF -- "$1" "$E2E_STATE/err" || fail "$1 $2: the message does not name the option"
    [ ! -s "$E2E_STATE/out" ] || fail "$1 $2: wrote to stdout"
}

# Answers N at start-up and leaves the setup menu on its defaults: the terminal
# is then open with its ready line.
enter_terminal_on_defaults() {
    wait_for "Load Config File (Y,N)"
    send_keys n
    wait_for "Tesmor Modem Setup"
    send_keys Escape
    wait_for "Tesmor Terminal ready."
}

# What a --trace file (flushed at least every 200 ms) says was received: the
# number of bytes, and their text with one character a byte ('.' for what is
# not printable, nothing for a space).
trace_received() { awk '$3 == "<" { n++ } END { print n + 0 }' "$1"; }
trace_received_text() { awk '$3 == "<" { printf "%s", $5 }' "$1"; }

# Waits until more than $2 bytes are in the trace $1 (for at most E2E_TIMEOUT).
wait_received_over() {
    wait_until "[ \$(trace_received '$1') -gt $2 ]"
}

# Waits until nothing more is received for half a second.
wait_line_quiet() {
    local trace=$1 before=-1 now
    wait_until 'now=$(trace_received "$trace"); [ "$now" = "$before" ] || { before=$now; sleep 0.5; false; }'
}

# The port a server started as `socat -d -d TCP-LISTEN:0,...` listens on, read
# from its log: the kernel picks a free one, so tests run side by side never
# meet each other's servers.
listening_port() {
    local log=$1
    wait_until "grep -q 'listening on' '$log'" || fail "the server did not start: $(cat "$log")"
    sed -n 's/.*listening on .*:\([0-9][0-9]*\)$/\1/p' "$log" | head -1
}

# A remote port through ser2net (RFC 2217): one side of a socat pty pair is
# served on a loopback port; the other side ($E2E_DIR/far) is the device's far
# end. Sets SER2NET_PORT; the peers end with the test.
serve_pty_rfc2217() {
    local tool candidate attempt
    for tool in ser2net socat; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
    done
    SERVED="$E2E_DIR/served"
    FAR="$E2E_DIR/far"
    socat "pty,raw,echo=0,link=$SERVED" "pty,raw,echo=0,link=$FAR" 2>"$E2E_DIR/socat.log" &
    SOCAT_PID=$!
    SER2NET_PID=
    trap 'kill $SER2NET_PID $SOCAT_PID 2>/dev/null; e2e_cleanup' EXIT
    wait_until "[ -e '$SERVED' ] && [ -e '$FAR' ]" || fail "socat made no pty pair"
    SER2NET_PORT=
    # A free port may be taken by the time ser2net binds it: try a few.
    for attempt in 1 2 3; do
        candidate=$((20000 + RANDOM % 40000))
        listening "$candidate" && continue
        ser2net -n -u -P "$E2E_DIR/ser2net.pid" -Y "connection: &served" \
            -Y "  accepter: telnet(rfc2217),tcp,127.0.0.1,$candidate" \
            -Y "  connector: serialdev,$SERVED,9600n81,local" >"$E2E_DIR/ser2net.log" 2>&1 &
        SER2NET_PID=$!
        if wait_until "listening $candidate"; then SER2NET_PORT=$candidate; break; fi
        kill "$SER2NET_PID" 2>/dev/null
        SER2NET_PID=
    done
    [ -n "$SER2NET_PORT" ] || fail "ser2net did not start: $(cat "$E2E_DIR/ser2net.log")"
}

# From the kernel's table: a trial connection would be a client to ser2net,
# which serves one at a time.
listening() { grep -q ":$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }
