# Start-up: the banner and the prompt on a cleared white-on-black screen, keys
# other than Y and N change nothing, and SIGTERM gives the terminal back.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

start_tesmor
wait_for "Load Config File (Y,N)"
expect_row 1 ""
expect_row 2 "                    Tesmor  v1.0"
expect_row 3 ""
expect_row 4 "Load Config File (Y,N)"
for line in $(seq 5 25); do expect_row "$line" ""; done

# White (bright) on black, and no other background anywhere.
colours=$(screen_with_attributes)
grep -qE $'\e\\[(97|1;37|37;1)m' <<<"$colours" || fail "the text is not white"
grep -qE $'\e\\[40m' <<<"$colours" || fail "the background is not black"
if grep -qE $'\e\\[(4[1-7]|10[0-7])m' <<<"$colours"; then fail "a coloured background shows"; fi

# The cursor waits after the prompt's blank.
cursor=$(e2e_tmux display-message -p -t e2e '#{cursor_x},#{cursor_y}')
[ "$cursor" = "23,3" ] || fail "cursor at $cursor, expected 23,3"

before=$(screen_text)
send_keys x 1 Space Enter Escape F1 Up M-x C-c C-z C-s C-q 'C-\'
send_text "é"
expect_screen_stays "$before"
expect_running

stop_tesmor TERM
status=$(wait_exit)
[ "$status" -ne 0 ] || fail "ended with status 0 after SIGTERM"
expect_stty_unchanged
expect_screen_left
pass
