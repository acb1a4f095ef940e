# Text that scrolls the terminal area: what the user's terminal shows is the
# page, row for row, after scrolls of one row and of several at once, in
# colour, while the status line on row 25 stays where it is.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# The far end sends forty numbered lines when it gets a key, in bursts of
# several lines, some of them coloured.
cat > "$E2E_WORK/far.sh" <<'FAR'
while read -r -n 1 key; do
  for i in $(seq 1 40); do
    if [ $((i % 3)) -eq 0 ]; then printf '\033[1;33mline %02d yellow\033[0m\r\n' "$i"; else printf 'line %02d\r\n' "$i"; fi
  done
  printf 'end of burst %s' "$key"
done
FAR
start_tesmor --com1 "exec:bash far.sh"
enter_terminal_on_defaults
wait_for "ALT Q = Help"

# Rows 1 to 23 hold the last 23 lines, row 24 the unfinished one after them.
expect_burst() {
  wait_for "end of burst $1"
  expect_row 24 "end of burst $1"
  local r n want
  for r in $(seq 1 23); do
    n=$((r + 17))
    if [ $((n % 3)) -eq 0 ]; then want=$(printf 'line %02d yellow' "$n"); else want=$(printf 'line %02d' "$n"); fi
    expect_row "$r" "$want"
  done
  screen_text | sed -n 25p | grep -qF "ALT Q = Help" || fail "the status line moved"
}

send_text "a"
expect_burst a
# The second burst scrolls everything again, the unfinished line included.
send_text "b"
expect_burst b
screen_text | grep -qF "end of burst a" && fail "the first burst's last line stayed on the screen"
# Yellow rows keep their colour after being scrolled (bright yellow in the pane).
screen_with_attributes | sed -n 1p | grep -qE $'\e\\[(33|93)m' || fail "row 1 lost its colour"
screen_with_attributes | sed -n 2p | grep -qE $'\e\\[(33|93)m' && fail "row 2 took a colour it never had"

send_keys M-x
wait_for "Exit"
send_keys y
wait_exit
pass
