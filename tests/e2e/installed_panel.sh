#!/usr/bin/env bash
# An installed panel: `cmake --install` into a temporary prefix, then the installed program
# started with --folder on a folder that holds the stand-in bot and a conf.ini that starts it.
# The panel works in that folder as if it sat there: the bot starts there, its QR code shows,
# the phone pairs and the panel goes online. Nothing lands beside the installed program.
source "$(dirname "$0")/harness.bash"
: "${QUILLON_BUILD_DIR:?the build folder to install from}"

prefix=$WORK/prefix
cmake --install "$QUILLON_BUILD_DIR" --prefix "$prefix" >"$ARTIFACTS/install.log" ||
    fail "cmake --install failed"
program=$prefix/bin/quillon-control

app="$WORK/bot folder"
mkdir -p "$app"
cp "$QUILLON_BOTSIM" "$app/Bot"
printf '[quillon]\nAutostrat=1\n' >"$app/conf.ini"

start_display
start_tray
"$program" --folder "$app" >>"$ARTIFACTS/panel.log" 2>&1 &
PANEL=$!
disown "$PANEL"
PANELS+=("$PANEL")

wait_for 30 icon_embedded || fail "the tray icon was not embedded"
wait_for 45 bot_running_in "$app" || fail "Autostrat=1 in the given folder did not start its bot"
wait_for 45 window_visible || fail "the window did not come up for the QR code"
wait_for 30 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
shot qr-shown

# The stand-in "scans" its own code about 10 s after showing it.
wait_for 120 main_window_says "BOT READY (GREEN)" || fail "the status did not turn to ready"
wait_for 30 main_window_says "phone:919800000001" || fail "the phone is not shown"
wait_for 30 icon_is_green || fail "the tray icon did not turn to the ready image"
shot ready
[ "$(ls -A "$prefix/bin")" = quillon-control ] || fail "files appeared beside the installed program"

choose_from_tray_menu exit
wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
wait_for 30 nothing_running_in "$app" || fail "Exit left the bot running"
