#!/usr/bin/env bash
# The whole road of one pairing, as a user walks it: tray Start, the window comes up with a QR
# code that a reader decodes to the bot's pairing text, the phone pairs, the panel goes online
# with the phone shown and the ready icon, a message sent from the window raises the count,
# Stop takes the panel offline, Remove Session forgets the phone, and the next Start pairs anew.
source "$(dirname "$0")/harness.bash"

start_panel_on_desktop
app=$APP
icon_is_red || fail "the tray icon is not the offline image at start"

choose_from_tray_menu s
wait_for 45 window_visible || fail "the window did not come up for the QR code"
wait_for 30 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
wait_for 30 screen_shows_code_of "$app/qr.txt" ||
    fail "the QR code on screen does not decode to the bot's pairing text"
first_code=$(cat "$app/qr.txt")
shot qr-shown

curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 30 main_window_says "BOT READY (GREEN)" || fail "the status did not turn to ready"
wait_for 30 test ! -e "$app/start.txt" || fail "the online step did not run"
[ -z "$(decode_screen)" ] || fail "a QR code is still on screen once ready"
wait_for 30 main_window_says "phone:919800000001" || fail "the phone is not shown"
wait_for 30 icon_is_green || fail "the tray icon did not turn to the ready image"
[ ! -e "$app/qr.txt" ] || fail "the pairing code file was left behind"
shot ready

# A message typed into the window and sent; the bot counts it and the count shows on its next read.
wait_for 120 main_window_says "No of Massage : 0" || fail "the message count was never shown"
click_in_window 56 134
xdotool key ctrl+a type --delay 20 "919800000002"
click_in_window 135 179
xdotool type --delay 20 "Hello from the panel"
click_in_window 54 224
wait_for 30 box_shown || fail "sending gave no message box"
box=$(message_box)
wait_for 30 window_says "$box" "WhatsApp Message Sent!" || fail "the box does not say the message was sent"
shot sent
xdotool key Return
wait_for 20 window_gone "$box" || fail "the box did not close on Return"
[ "$(tail -n 1 "$app/log/message-counter.txt")" = 1 ] || fail "the counter file did not gain a line"
wait_for 120 main_window_says "No of Massage : 1" || fail "the count did not rise to 1"
shot counted

choose_from_tray_menu p
wait_for 30 nothing_running_in "$app" || fail "Stop left the bot running"
wait_for 30 icon_is_red || fail "the tray icon did not return to the offline image"
wait_for 30 main_window_says "BOT offline" || fail "the status line does not say offline"
[ -d "$app/.wwebjs_auth" ] || fail "the paired session was not stored by the bot"

click_in_window 57 366
wait_for 30 test ! -e "$app/.wwebjs_auth" || fail "Remove Session left the session"
[ ! -e "$app/.wwebjs_cache" ] || fail "Remove Session left the cache"
shot removed

choose_from_tray_menu s
wait_for 45 file_holds_other_than "$app/qr.txt" "$first_code" ||
    fail "the next Start did not ask for a new pairing"
wait_for 45 screen_shows_code_of "$app/qr.txt" ||
    fail "the new QR code on screen does not decode to the new pairing text"
shot new-qr

choose_from_tray_menu exit
wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
wait_for 30 nothing_running_in "$app" || fail "Exit left the bot running"
