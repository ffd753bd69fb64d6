#!/usr/bin/env bash
# The bot dies behind the panel's back: killed from outside once paired. The panel says so at
# once (red status, offline icon, Start available again) instead of going on saying "ready",
# and Start brings the bot back online.
source "$(dirname "$0")/harness.bash"

start_panel_on_desktop
app=$APP
choose_from_tray_menu s
wait_for 45 window_visible || fail "the window did not come up for the QR code"
wait_for 30 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 30 icon_is_green || fail "the panel did not go online"
wait_for 30 main_window_says "BOT READY (GREEN)" || fail "the status did not turn to ready"
! start_button_enabled || fail "Start can be pressed while the bot runs"

kill -KILL $(bots_in "$app" Bot)
killed=$(date +%s%N)
wait_for 20 status_is_red || fail "the status line did not turn red after the bot's death"
log "the status line turned red $((($(date +%s%N) - killed) / 1000000)) ms after the kill"
wait_for 20 icon_is_red || fail "the tray icon did not turn to the offline image"
shot bot-died
main_window_says "BOT stopped unexpectedly" || fail "the status does not say the bot stopped unexpectedly"
start_button_enabled || fail "Start cannot be pressed after the bot died"
wait_for 30 nothing_running_in "$app" || fail "the bot's browser was left running"
[ ! -e "$app/ws.txt" ] || fail "the ready marker of the dead bot was left behind"

# The session the dead bot stored is still there: the new bot comes online without a new code.
choose_from_tray_menu s
wait_for 45 bot_running_in "$app" || fail "Start after the death did not start the bot again"
wait_for 45 main_window_says "BOT READY (GREEN)" || fail "the restarted bot did not come online"
wait_for 30 icon_is_green || fail "the tray icon did not turn to the ready image again"
shot online-again

choose_from_tray_menu exit
wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
wait_for 30 nothing_running_in "$app" || fail "Exit left the bot running"
