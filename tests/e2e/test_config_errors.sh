# A damaged Tesmor.CFG and a save that cannot be made, as a user meets them:
# text inside a number ends the run with 106 and a line naming the file and
# the line; impossible line settings are told and replaced; a save into a
# missing files path, onto a drive that is not there, or that fails half way
# is told in the menu, which stays, and the previous Tesmor.CFG stays whole.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
fixture="$(dirname "$(readlink -f "$0")")/../config/fixtures/defaults.cfg"
[ -f "$fixture" ] || fail "no fixture at $fixture"

expect_end() {
    local expected=$1 what=$2 status
    status=$(wait_exit)
    [ "$status" = "$expected" ] || fail "$what ended with $status, expected $expected"
    expect_stty_unchanged
    e2e_tmux kill-server 2>/dev/null
}

# Leaves the menu and the program on purpose: the run went on.
leave_normally() {
    send_keys Escape
    wait_for "Tesmor Terminal ready."
    send_keys M-x
    wait_for "Exit - Are you sure"
    send_keys y
    expect_end 0 "$1"
}

# A letter inside a number.
printf '1\r\n12O0\r\n' > "$E2E_WORK/tesmor.cfg"   # any case of the name is found
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys y
status=$(wait_exit)
[ "$status" = 106 ] || fail "a letter inside a number ended with $status, expected 106"
screen_text | grep -qx 'Tesmor.CFG line 2: text where a number belongs' ||
    fail "no line of its own names Tesmor.CFG and line 2"
grep -q 'error 106' "$E2E_STATE/stderr" || fail "no report of error 106: $(cat "$E2E_STATE/stderr")"
expect_stty_unchanged
e2e_tmux kill-server 2>/dev/null

# An empty file: the line settings go back to their defaults, and the user
# sees why; typed keys then reach the far end whole.
: > "$E2E_WORK/tesmor.cfg"
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys y
wait_for "Tesmor.CFG line 2: speed 0 is not allowed, 1200 used"
wait_for "Tesmor.CFG line 3: parity ^Z is not allowed, N used"
wait_for "Tesmor Terminal ready."
send_text "hello there 1234567890"
wait_for "hello there 1234567890"
send_keys M-x
wait_for "Exit - Are you sure"
send_keys y
expect_end 0 "an empty file"
rm "$E2E_WORK/tesmor.cfg"

# The default files path C:\programs does not exist here.
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys n
wait_for "Tesmor Modem Setup"
send_keys U
wait_for 'C:\programs: path not found (DOS error 3)'
wait_for "Tesmor Modem Setup"
leave_normally "saving into a missing directory"
[ -z "$(ls -A "$E2E_WORK" | grep -iv '^lpt1.prn$')" ] || fail "the failed save left files: $(ls -A "$E2E_WORK")"

# A drive that existed only with --drive when the file was saved.
sed '51s/.*/Q:\\\r/' "$fixture" > "$E2E_WORK/Tesmor.CFG"
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys y
wait_for "Tesmor Terminal ready."
send_keys M-o
wait_for "Tesmor Modem Setup"
send_keys U
wait_for 'Q:\: invalid drive number (DOS error 15)'
leave_normally "saving onto a missing drive"
rm "$E2E_WORK/Tesmor.CFG"

# A write that fails half way: files may not grow past 1 KiB, the file needs
# a little more. SIGXFSZ is ignored so that the write reports the failure.
mkdir -p "$E2E_WORK/programs"
cp "$fixture" "$E2E_WORK/programs/Tesmor.CFG"
real=$TESMOR
TESMOR="$E2E_STATE/limited.sh"
cat > "$TESMOR" <<LIMITED
#!/bin/bash
trap '' XFSZ
ulimit -f 1
exec "$real" "\$@"
LIMITED
chmod +x "$TESMOR"
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys n
wait_for "Tesmor Modem Setup"
send_keys C U
wait_for "Tesmor.CFG: disk write error (DOS error 101)"
leave_normally "a write that fails"
cmp -s "$fixture" "$E2E_WORK/programs/Tesmor.CFG" || fail "the previous Tesmor.CFG was not left whole"
[ ! -e "$E2E_WORK/programs/Tesmor.NEW" ] || fail "the partial new file was left behind"
pass
