# ALT V lists a directory with its header and counts; ALT F prints a file to
# the default printer file, LPT1.PRN in the start directory, in pages.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

mkdir -p "$E2E_WORK/docs/sub"
: > "$E2E_WORK/docs/empty.dat"
for n in $(seq 1 60); do printf 'line %d\r\n' "$n"; done > "$E2E_WORK/docs/small.txt"

start_tesmor --com1 exec:cat
enter_terminal_on_defaults

send_keys M-v
wait_for "Directory Pattern:"
send_text "*.*"
send_keys Enter
wait_for "Directory Path:"
send_text 'C:\docs'
send_keys Enter
wait_for 'Directory of: C:\docs\*.*'
wait_for "Disk Volume ID: WORK"
wait_for "Space Free: "
wait_for "small.txt"
wait_for "Number of Files: 2"
wait_for "Number of Directories: 3"
send_keys Space
wait_for "ALT Q = Help"

# The listed directory stays current: the name needs no path.
send_keys M-f
wait_for "Read Filename:"
send_text "small.txt"
send_keys Enter
wait_for "Select Display Device"
send_keys p
wait_for "Press ENTER when Ready or ESC to Exit."
expect_row 1 "Printing File: small.txt     Mode: Printer"
send_keys Enter
wait_for "Printing Completed. Press Any Key."
send_keys Space
wait_for "ALT Q = Help"

printer="$E2E_WORK/LPT1.PRN"
[ -f "$printer" ] || fail "nothing was printed to $printer"
expected=$( {
    printf '\r\n\r\n\r\n'
    for n in $(seq 1 55); do printf 'line %d\r\n' "$n"; done
    printf '\f\r\n\r\n\r\n'
    for n in $(seq 56 60); do printf 'line %d\r\n' "$n"; done
    printf '\f'
} | od -An -tx1)
actual=$(od -An -tx1 < "$printer")
[ "$actual" = "$expected" ] || fail "the printer file holds:$actual"

send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
