# The phone book dials a local listener through the built-in modem: CONNECT and
# the listener's greeting show in the terminal, and ALT H hangs up, which the
# listener sees as the connection closing. X in the modem setup menu opens the
# macro definitions.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

command -v python3 >/dev/null || fail "python3 is not installed"

# One caller: greet it, then note when it has gone.
python3 - "$E2E_STATE" <<'LISTENER' &
import os, socket, sys
state = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
server.settimeout(60)
with open(state + "/port.part", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(state + "/port.part", state + "/port")
caller, _ = server.accept()
caller.settimeout(60)
caller.sendall(b"Greetings from the test listener\r\n")
while caller.recv(4096):
    pass
open(state + "/closed", "w").close()
LISTENER
listener=$!
trap 'kill "$listener" 2>/dev/null; e2e_cleanup' EXIT

wait_until "[ -s '$E2E_STATE/port' ]" || fail "the listener did not start"
port=$(cat "$E2E_STATE/port")

# The defaults, with entry 1 (lines 52 and 53) naming the listener.
fixture="$(dirname "$0")/../config/fixtures/defaults.cfg"
sed -e "52s/.*/Test listener\r/" -e "53s/.*/127.0.0.1:$port\r/" "$fixture" > "$E2E_WORK/Tesmor.CFG"

start_tesmor --com1 modem
wait_for "Load Config File (Y,N)"
send_keys y
wait_for "Tesmor Terminal ready."

send_keys M-o
wait_for "Tesmor Modem Setup"
send_keys x
wait_for "Tesmor Define Macro Keys"
send_keys Escape
wait_for "Tesmor Modem Setup"
send_keys Escape
wait_for "Tesmor Terminal ready."

send_keys M-d
wait_for "Tesmor v1.0  -  Phone Book"
wait_for "1. Test listener  127.0.0.1:$port"
send_keys d
wait_for "Index Number:"
send_text "1"
send_keys Enter
wait_for "(T)one or (P)ulse:"
send_keys t
wait_for "Dialing Test listener AT 127.0.0.1:$port"
wait_for "CONNECT"
wait_for "Greetings from the test listener"
expect_row 1 "Dialing Test listener AT 127.0.0.1:$port    Hit 'RETURN' to Cancel."
[ ! -e "$E2E_STATE/closed" ] || fail "the call closed before the hang-up"

send_keys M-h
wait_for "HANG UP - Are you sure (Y,N)?"
send_keys y
wait_until "[ -e '$E2E_STATE/closed' ]" || fail "the listener did not see the call close"
wait_for "Tesmor Terminal ready."

send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
