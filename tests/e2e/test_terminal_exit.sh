# ALT X: N keeps the terminal running; Y ends the run with exit code 0 and the
# usage report, once, on the restored terminal.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

start_tesmor --com1 exec:cat
enter_terminal_on_defaults

before=$(screen_text)
send_keys M-x
wait_for "Exit - Are you sure (Y,N)?"
send_keys n
wait_until "! screen_text | grep -qF 'Are you sure'" || fail "the question stayed"
[ "$(screen_text)" = "$before" ] || fail "the screen changed after N"
send_keys M-x
wait_for "Exit - Are you sure (Y,N)?"
send_keys Escape
wait_until "! screen_text | grep -qF 'Are you sure'" || fail "the question stayed"
expect_running

leave_with_alt_x

screen=$(screen_text)
[ "$(grep -c '^Stack usage: [0-9]* bytes\.$' <<<"$screen")" -eq 1 ] || fail "no single stack report"
[ "$(grep -c '^Heap usage:  [0-9]* bytes\.$' <<<"$screen")" -eq 1 ] || fail "no single heap report"
grep -qF "Tesmor Terminal ready." <<<"$screen" && fail "the terminal screen was not cleared"
pass
