# Configuration file failures end the run with the I/O error's number and give
# the terminal back: text inside a number (106), saving into a files path that
# does not exist (3), and a write that fails half way (101), which must leave
# the previous Tesmor.CFG whole.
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

# A letter inside a number.
printf '1\r\n12O0\r\n' > "$E2E_WORK/tesmor.cfg"   # any case of the name is found
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys y
expect_end 106 "a letter inside a number"
rm "$E2E_WORK/tesmor.cfg"

# The default files path C:\programs does not exist here.
start_tesmor --com1 loopback
wait_for "Load Config File (Y,N)"
send_keys n
wait_for "Tesmor Modem Setup"
send_keys U
expect_end 3 "saving into a missing directory"
[ -z "$(ls -A "$E2E_WORK" | grep -iv '^lpt1.prn$')" ] || fail "the failed save left files: $(ls -A "$E2E_WORK")"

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
expect_end 101 "a write that fails"
cmp -s "$fixture" "$E2E_WORK/programs/Tesmor.CFG" || fail "the previous Tesmor.CFG was not left whole"
[ ! -e "$E2E_WORK/programs/Tesmor.NEW" ] || fail "the partial new file was left behind"
pass
