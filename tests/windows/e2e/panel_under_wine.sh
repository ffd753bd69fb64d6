#!/usr/bin/env bash
# The Windows panel under wine, as a user on Windows walks it: the icon in the notification area,
# its menu, the window, tray Start running Bot.exe hidden in the application folder (a path with
# a blank and an apostrophe), the QR code, the pairing with the phone, a message counted, Stop,
# and Exit. A second panel of the same user stops at once (the single-instance lock) and brings
# the running panel's window up instead.
source "$(dirname "$0")/wine_harness.bash"

start_display
start_tray
app="$WORK/Orvanta's Quillon Control"
make_app_folder "$app" $'[quillon]\nAutostrat=0'
export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0
start_panel "$app"
wait_for_icon
wait_for 30 icon_is_red || fail "the tray icon is not the offline image at start"
shot icon

open_tray_menu
shot menu
menu_text=$(read_window_text "$(menu_window)")
for caption in Start Open Stop Exit; do
    grep -q "$caption" <<<"$menu_text" || fail "the tray menu has no \"$caption\" ($menu_text)"
done
xdotool key Escape
wait_for 20 menu_closed || fail "the menu did not close"

first=$PANEL
start_panel "$app"
wait_for 90 process_gone "$PANEL" || fail "a second panel of the same user kept running"
alive "$first" || fail "the second panel ended the first"
PANEL=$first
wait_for 30 window_visible || fail "a second launch did not bring up the running panel's window"


choose_from_tray_menu o
wait_for 30 window_visible || fail "Open did not show the window"
geometry=$(xwininfo -id "$(main_window)" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = 270x381 ] || fail "the window is $geometry, not 270x381"
shot window

choose_from_tray_menu s
wait_for 60 bot_running_in "$app" || fail "tray Start did not start Bot.exe in the application folder"
wait_for 30 browser_running_in "$app" || fail "Bot.exe did not start its chromium.exe"
! bot_window_shown || fail "Bot.exe shows a window"
wait_for 60 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
wait_for 60 screen_shows_code_of "$app/qr.txt" ||
    fail "the QR code on screen does not decode to the bot's pairing text"
cp "$ARTIFACTS/qr-read.png" "$ARTIFACTS/qr-shown.png"

curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 60 main_window_says "BOT READY (GREEN)" || fail "the status did not turn to ready"
wait_for 60 main_window_says "phone:919800000001" || fail "the phone is not shown"
wait_for 30 icon_is_green || fail "the tray icon did not turn to the ready image"
shot ready

wait_for 120 main_window_says "No of Massage : 0" || fail "the message count was never shown"
click_in_window 56 134
xdotool key ctrl+a type --delay 20 "919800000002"
click_in_window 135 179
xdotool type --delay 20 "Hello from Windows"
click_in_window 54 224
wait_for 60 box_shown || fail "sending gave no message box"
box=$(message_box)
wait_for 30 window_says "$box" "WhatsApp Message Sent!" || fail "the box does not say the message was sent"
shot sent
xdotool key Return
wait_for 30 window_gone "$box" || fail "the box did not close on Return"
wait_for 120 main_window_says "No of Massage : 1" || fail "the count did not rise to 1"
shot counted

choose_from_tray_menu p
wait_for 60 nothing_running_in "$app" || fail "Stop left Bot.exe or chromium.exe running"
wait_for 30 icon_is_red || fail "the tray icon did not return to the offline image"
shot stopped

choose_from_tray_menu exit
wait_for 60 process_gone "$PANEL" || fail "Exit did not end the panel"
nothing_running_in "$app" || fail "Exit left the bot running"
