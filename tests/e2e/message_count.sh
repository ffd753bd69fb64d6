#!/usr/bin/env bash
# A long-running bot's count, as the user reads it: a counter already at five digits shows
# whole in the window once the session is ready.
source "$(dirname "$0")/harness.bash"

start_display
start_tray
APP=$WORK/app
make_app_folder "$APP" $'[quillon]\nAutostrat=1'
mkdir -p "$APP/log"
printf '12344\n12345\n' >"$APP/log/message-counter.txt"
export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0
start_panel "$APP"
wait_for 30 icon_embedded || fail "the tray icon was not embedded"

wait_for 45 window_visible || fail "the window did not come up for the QR code"
curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 30 main_window_says "BOT READY (GREEN)" || fail "the status did not turn to ready"
wait_for 90 main_window_says "No of Massage : 12345" || fail "the five-digit count is not readable"
shot five-digit-count
