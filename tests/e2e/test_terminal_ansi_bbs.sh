# --ansi bbs against a far end that sends a small piece of ANSI art (bright
# colours, cursor save and restore, moves clamped at the edges, a charset
# designator and a title that must not eat text), then asks ESC[6n and shows
# the answer it got. --ansi with another value ends before the screen starts.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

expect_bad_option_value --ansi vt100

art="$(cd "$(dirname "$0")" && pwd)/fixtures/bbs_art.ans"
# The far end speaks once a key arrives, as a BBS does after the connect: the
# port is opened anew when the setup menu closes, and that drops what came before.
cat > "$E2E_WORK/bbs.sh" <<SCRIPT
IFS= read -r -n 1 go
cat '$art'
printf '\033[6n'
IFS= read -r -d R reply
printf '\033[14;1H\033[0mreply %s\r\n' "\${reply#?}"
exec cat
SCRIPT

start_tesmor --ansi bbs --com1 "exec:bash $E2E_WORK/bbs.sh"
enter_terminal_on_defaults
send_text "g"
wait_for "reply [8;80"
expect_row 1 "BRIGHT dim back"
expect_row 5 "         SAVED"
expect_row 8 "                                                                           EDGE"
expect_row 14 "reply [8;80"
expect_row 24 "BOTTOM"
wait_for "ALT Q = Help"
screen_text | sed -n 25p | grep -qF "ALT Q = Help" || fail "the status line left row 25"

colours=$(screen_with_attributes)
# The colour may come with the background in the same or another sequence.
colour_before() { grep -qE $'\e\\[('"$1"$')m(\e\\[[0-9;]*m)*'"$2" <<<"$colours"; }
colour_before '93|1;33|33;1' BRIGHT || fail "BRIGHT is not bright yellow"
colour_before '94|1;34|34;1' BOTTOM || fail "BOTTOM is not bright blue"
colour_before '36' ' dim' || fail "dim is not cyan"
colour_before '92|1;32|32;1' ' back' || fail "back is not bright green"

# TAB goes to the next 8-column stop; what is typed comes back through cat.
send_text $'a\tb'
wait_for "a       b"

leave_with_alt_x
pass
