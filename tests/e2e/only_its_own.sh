#!/usr/bin/env bash
# The panel ends exactly what it started. Programs of the user that share the bot's names but
# live elsewhere (their own browser, a second bot in another folder) survive the pairing, Stop,
# Exit and SIGTERM; and a bot whose service hangs holds up neither the tray menu nor Exit.
source "$(dirname "$0")/harness.bash"

# The user's other programs: named like the bot and its browser, started from another folder.
other=$WORK/elsewhere
mkdir -p "$other"
cp "$(command -v sleep)" "$other/chromium"
cp "$(command -v sleep)" "$other/Bot"
(cd "$other" && exec ./chromium 600) &
strangers=($!)
(cd "$other" && exec ./Bot 600) &
strangers+=($!)
BACKGROUND+=("${strangers[@]}")
strangers_alive() { for pid in "${strangers[@]}"; do alive "$pid" || return 1; done; }

start_panel_on_desktop
app=$APP
choose_from_tray_menu s
wait_for 30 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 45 icon_is_green || fail "the panel did not go online"
wait_for 30 browser_running_in "$app" || fail "the bot started no browser"
strangers_alive || fail "Start or the pairing ended a program of another folder"

choose_from_tray_menu p
wait_for 30 nothing_running_in "$app" || fail "Stop left the bot or its browser running"
strangers_alive || fail "Stop ended a program of another folder"
shot stopped

# The log of this run, beside the bot's own output, in the one folder kept for this bot folder.
logs=("$XDG_DATA_HOME"/quillon-control/logs/*/)
[ ${#logs[@]} -eq 1 ] || fail "expected one log folder, found: ${logs[*]}"
grep -q "started the bot, pid" "${logs[0]}panel.log" || fail "the log does not tell the start"
grep -q "stopped by the user" "${logs[0]}panel.log" || fail "the log does not tell the stop"
grep -q "listening on" "${logs[0]}bot-output.txt" || fail "the bot's own output was not kept"

# A bot that takes the request for its phone and never answers.
choose_from_tray_menu exit
wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
printf '[quillon]\nAutostrat=1\n' >"$app/conf.ini"
BOTSIM_PHONE_DELAY_MS=600000 BOTSIM_NO_QR=1 BOTSIM_READY_AFTER=0 start_panel "$app"
wait_for 30 icon_embedded || fail "the tray icon was not embedded"
wait_for 45 test -e "$app/ws.txt" || fail "the bot did not get ready"
sleep 1 # the online step's request has gone out and hangs
choose_from_tray_menu exit
started=$(date +%s%N)
# How fast is bench/run responsiveness's to say; this waits only long enough to tell a hang.
wait_for 20 process_gone "$PANEL" || fail "Exit did not end the panel while the bot's service hangs"
wait_for 20 nothing_running_in "$app" || fail "Exit left the bot or its browser running"
log "Exit during the hang: panel and bot gone $((($(date +%s%N) - started) / 1000000)) ms after the choice"
strangers_alive || fail "Exit ended a program of another folder"
shot exited-during-hang

# SIGTERM, and a panel killed outright: the bot still ends with it, and only the bot.
start_panel "$app"
wait_for 45 bot_running_in "$app" || fail "Autostrat=1 did not start the bot"
kill -TERM "$PANEL"
wait_for 20 process_gone "$PANEL" || fail "the panel did not end on SIGTERM"
wait_for 20 nothing_running_in "$app" || fail "SIGTERM left the bot running"
start_panel "$app"
wait_for 45 bot_running_in "$app" || fail "Autostrat=1 did not start the bot"
wait_for 30 browser_running_in "$app" || fail "the bot started no browser"
kill -KILL "$PANEL"
wait_for 30 nothing_running_in "$app" || fail "the bot outlived a panel killed outright"
strangers_alive || fail "the end of a panel ended a program of another folder"
