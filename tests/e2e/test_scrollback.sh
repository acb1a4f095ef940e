# The scrollback: Shift+PgUp shows what scrolled off the terminal area, in
# order and in colour; Shift+End gives the live screen back exactly; the far
# end gets nothing of these keys; what arrives while the view is open is on
# the live screen afterwards and in the capture; a menu closed over the area
# leaves nothing in the history.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# The far end logs every byte it gets. Its first byte starts 300 numbered
# lines (every fifth yellow); the file 'go' starts 30 more.
cat > "$E2E_WORK/far.sh" <<'FAR'
IFS= read -r -n 1 -d '' key
printf '%s' "$key" >> got.log
for i in $(seq 1 300); do
  if [ $((i % 5)) -eq 0 ]; then printf '\033[1;33mline %03d yellow\033[0m\r\n' "$i"; else printf 'line %03d\r\n' "$i"; fi
done
printf 'end of the lines'
while [ ! -e go ]; do sleep 0.05; done
for i in $(seq 1 30); do printf '\r\nlate %02d' "$i"; done
touch sent
while IFS= read -r -n 1 -d '' key; do printf '%s' "$key" >> got.log; done
FAR
start_tesmor --com1 "exec:bash far.sh"
wait_for "Load Config File (Y,N)"
send_keys n
wait_for "Tesmor Modem Setup"
send_keys F Escape             # 57600 bit/s
wait_for "57600,N,8,1"

send_keys M-u
wait_for "Capture Buffer Menu"
send_keys o
wait_for "Status  : Open"
send_keys Escape
wait_for "Buffer: Open"

send_text "a"
wait_for "end of the lines"
expect_row 23 "line 300 yellow"
live=$(screen_with_attributes)

label() { screen_text | sed -n 25p; }
# Row r of the view shows line first+r-1.
expect_lines_from() {
  local first=$1 r n want
  for r in $(seq 1 24); do
    n=$((first + r - 1))
    if [ $((n % 5)) -eq 0 ]; then want=$(printf 'line %03d yellow' "$n"); else want=$(printf 'line %03d' "$n"); fi
    expect_row "$r" "$want"
  done
}

# A page back: the 24 lines above the live screen's first (line 278).
send_keys S-PPage
wait_for "Scrollback: 24 of"
expect_lines_from 254
label | grep -qE "^ Scrollback: 24 of [0-9]+ lines back +Shift\+End or any other key returns" ||
  fail "the view's row says '$(label)'"
screen_with_attributes | sed -n 2p | grep -qE $'\e\\[(33|93)m' || fail "line 255 lost its colour"
screen_with_attributes | sed -n 1p | grep -qE $'\e\\[(33|93)m' && fail "line 254 took a colour"
held=$(label | sed -E 's/^ Scrollback: 24 of ([0-9]+) lines back.*/\1/')
[ "$held" -ge 277 ] || fail "only $held lines held"

send_keys S-PPage
wait_for "Scrollback: 48 of"
expect_lines_from 230
send_keys S-Up
wait_for "Scrollback: 49 of"
expect_lines_from 229
send_keys S-Down S-NPage
wait_for "Scrollback: 24 of"
expect_lines_from 254
send_keys S-Home
wait_for "Scrollback: $held of $held lines back"

send_keys S-End
wait_until '[ "$(screen_with_attributes)" = "$live" ]' || fail "Shift+End did not give the live screen back"
# Forward past the newest line is the live screen too.
send_keys S-Up
wait_for "Scrollback: 1 of"
expect_row 1 "line 277"
expect_row 2 "line 278"
send_keys S-Down
wait_until '[ "$(screen_with_attributes)" = "$live" ]' || fail "Shift+Down did not give the live screen back"

# Another key only leaves the view; ALT X leaves it and asks as always.
send_keys S-PPage
wait_for "Scrollback: 24 of"
send_text "q"
wait_until '[ "$(screen_with_attributes)" = "$live" ]' || fail "a key did not give the live screen back"
send_keys S-PPage
wait_for "Scrollback: 24 of"
send_keys M-x
wait_for "Exit - Are you sure"
send_keys n
wait_until '[ "$(screen_with_attributes)" = "$live" ]' || fail "the exit question left a trace"

# The help screen and a menu drawn over the area and closed add nothing.
send_keys M-q
wait_for "HELP SCREEN"
send_text "h"
wait_until '[ "$(screen_text | sed -n 23p)" = "line 300 yellow" ]' || fail "the help screen stayed"
send_keys M-u
wait_for "Capture Buffer Menu"
send_keys Escape
wait_until '[ "$(screen_with_attributes)" = "$live" ]' || fail "the menu left a trace"
send_keys S-PPage
wait_for "Scrollback: 24 of $held lines back"
expect_lines_from 254

# Lines arrive while the view is open: it stays as it is.
view=$(screen_with_attributes)
touch "$E2E_WORK/go"
wait_until "[ -e '$E2E_WORK/sent' ]" || fail "the far end did not send its late lines"
expect_screen_stays "$(screen_text)"
[ "$(screen_with_attributes)" = "$view" ] || fail "the view moved"
send_keys S-End
wait_for "late 30"
for r in $(seq 1 24); do expect_row "$r" "$(printf 'late %02d' $((r + 6)))"; done
screen_text | sed -n 25p | grep -qF "ALT Q = Help" || fail "the status line is not back"

# The far end got the key that started it, the key that left help, and the
# last one, nothing else.
send_text "z"
wait_until "grep -q z '$E2E_WORK/got.log'" || fail "the far end did not get the last key"
[ "$(cat "$E2E_WORK/got.log")" = "ahz" ] || fail "the far end got '$(cat "$E2E_WORK/got.log")'"

send_keys M-u
wait_for "Capture Buffer Menu"
send_keys c
wait_for "Status  : Close"
send_keys Escape
capture="$E2E_WORK/Tesmor.Buf"
wait_until "[ -s '$capture' ]" || fail "no capture file"
for n in 001 150 300; do grep -qaF "line $n" "$capture" || fail "line $n is not in the capture"; done
for n in 01 15 30; do grep -qaF "late $n" "$capture" || fail "late line $n is not in the capture"; done

leave_with_alt_x
pass
