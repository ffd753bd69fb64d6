#!/usr/bin/env bash
# The Windows panel ends exactly what it started: a chromium.exe of the user's that lives in
# another folder survives the pairing, Stop and Exit; and a bot whose service hangs holds up
# neither the tray menu nor Exit, which takes the bot's whole job down with the panel.
source "$(dirname "$0")/wine_harness.bash"

start_display
start_tray
app="$WORK/Orvanta's Quillon Control"
make_app_folder "$app" $'[quillon]\nAutostrat=0'
export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0

# The user's own browser: named like the bot's, started from another folder (the stand-in bot
# itself under that name, on a port of its own and without a browser of its own).
other="$WORK/elsewhere"
mkdir -p "$other"
cp "$QUILLON_WINDOWS_APP/Bot.exe" "$other/chromium.exe"
(cd "$other" && BOTSIM_PORT=3099 BOTSIM_NO_BROWSER=1 exec "$QUILLON_WINE_RUN" "$other/chromium.exe") \
    >>"$ARTIFACTS/stranger.log" 2>&1 &
BACKGROUND+=($!)
stranger_alive() { [ -n "$(bots_in "$other" chromium.exe)" ]; }
wait_for 90 stranger_alive || fail "the stranger did not start"

start_panel "$app"
wait_for_icon
choose_from_tray_menu s
wait_for 60 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 60 icon_is_green || fail "the panel did not go online"
wait_for 30 browser_running_in "$app" || fail "Bot.exe did not start its chromium.exe"
stranger_alive || fail "Start or the pairing ended a chromium.exe of another folder"

choose_from_tray_menu p
wait_for 60 nothing_running_in "$app" || fail "Stop left Bot.exe or chromium.exe running"
stranger_alive || fail "Stop ended a chromium.exe of another folder"
shot stopped
choose_from_tray_menu exit
wait_for 60 process_gone "$PANEL" || fail "Exit did not end the panel"

# A bot that takes the request for its phone and never answers.
printf '[quillon]\r\nAutostrat=1\r\n' >"$app/conf.ini"
BOTSIM_PHONE_DELAY_MS=600000 BOTSIM_NO_QR=1 BOTSIM_READY_AFTER=0 start_panel "$app"
wait_for_icon
wait_for 90 test -e "$app/ws.txt" || fail "the bot did not get ready"
sleep 1 # the online step's request has gone out and hangs
choose_from_tray_menu exit
started=$(date +%s%N)
wait_for 20 process_gone "$PANEL" || fail "Exit did not end the panel while the bot's service hangs"
wait_for 20 nothing_running_in "$app" || fail "Exit left the bot's job running"
log "Exit during the hang: panel and bot gone $((($(date +%s%N) - started) / 1000000)) ms after the click"
stranger_alive || fail "Exit ended a chromium.exe of another folder"
shot exited-during-hang
