# ALT R with the internal ZMODEM against lrzsz's sz: a batch of three files
# (text, every byte value, empty) arrives byte-identical, under upper-case
# names, with the sender's modification times; then the terminal is back.
source "$(dirname "$0")/zmodem_lib.sh"
e2e_init "$1"
need_lrzsz

printf 'first line\r\nsecond line\n' > "$PEER/notes.txt"
make_binary "$PEER/all.bin" 6000
: > "$PEER/empty.dat"
touch -d '2021-03-04 05:06:08' "$PEER/notes.txt"
touch -d '1999-12-31 23:59:58' "$PEER/all.bin"
mkdir -p "$E2E_WORK/dl"

write_config
start_configured --com1 "exec:cd '$PEER' && sz notes.txt all.bin empty.dat"
zmodem_download 'C:\DL'
wait_transfer_end

for pair in notes.txt:NOTES.TXT all.bin:ALL.BIN empty.dat:EMPTY.DAT; do
    sent=$PEER/${pair%%:*} got=$E2E_WORK/dl/${pair##*:}
    [ -f "$got" ] || fail "${pair##*:} did not arrive: $(ls "$E2E_WORK/dl")"
    expect_same "$sent" "$got"
    expect_same_time "$sent" "$got"
done

# The terminal works again.
wait_for "57600,N,8,1"
send_keys M-x y
status=$(wait_exit)
[ "$status" -eq 0 ] || fail "exit status $status"
expect_stty_unchanged
pass
