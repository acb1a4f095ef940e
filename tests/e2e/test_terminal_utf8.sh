# --ansi bbs --charset utf-8 against a far end that prints boot and status
# lines as systemd does on a Linux serial console: colours, box drawing,
# bullets, accented letters, a character the code page lacks and a malformed
# byte. A typed accented letter goes out as UTF-8 and comes back through cat.
# --charset with another value ends before the screen starts.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

expect_bad_option_value --charset latin1

# The far end speaks once a key arrives (the port is opened anew when the
# setup menu closes). Its typed key is not echoed; the rest comes back.
cat > "$E2E_WORK/console.sh" <<'SCRIPT'
IFS= read -r -n 1 go
printf '\033[2J\033[H'
printf '[\033[0;32m  OK  \033[0m] Started \033[0;1;39mJournal Service\033[0m.\r\n'
printf '[\033[0;1;31mFAILED\033[0m] Failed to start \033[0;1;39mcaf\xc3\xa9.service\033[0m.\r\n'
printf '\xe2\x97\x8f ssh.service - OpenBSD Secure Shell server\r\n'
printf '     \xe2\x94\x94\xe2\x94\x80812 sshd: /usr/sbin/sshd -D\r\n'
printf '\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90 \xe2\x80\xa2 25\xc2\xb0C \xc2\xb11 \xce\xb1 \xe2\x96\x88\xe2\x96\x91 bad\xff end\r\n'
printf 'typed: '
exec cat
SCRIPT

start_tesmor --ansi bbs --charset utf-8 --com1 "exec:bash $E2E_WORK/console.sh"
enter_terminal_on_defaults
send_text "g"
wait_for "typed:"
expect_row 1 "[  OK  ] Started Journal Service."
expect_row 2 "[FAILED] Failed to start café.service."
expect_row 3 "? ssh.service - OpenBSD Secure Shell server"
expect_row 4 "     └─812 sshd: /usr/sbin/sshd -D"
# The bullet shows as the code page's bullet operator; the stray byte as '?'.
expect_row 5 "┌──┐ ∙ 25°C ±1 α █░ bad? end"
grep -qE $'\e\\[32m  OK  ' <<<"$(screen_with_attributes)" || fail "OK is not green"

send_text "é!"
wait_for "typed: é!"

leave_with_alt_x
pass
