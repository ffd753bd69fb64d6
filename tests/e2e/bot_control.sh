#!/usr/bin/env bash
# The tray menu drives the bot: Start launches it and takes Start away in the menu and the window,
# Stop kills it and its browser, Exit ends everything, and SIGTERM stops the bot before ending.
source "$(dirname "$0")/harness.bash"

start_panel_on_desktop
app=$APP

choose_from_tray_menu s
wait_for 30 bot_running_in "$app" || fail "tray Start did not start the bot"
# The first poll brings the window up for the pairing code; a menu open at that moment would close.
wait_for 30 window_visible || fail "the window did not come up for the pairing code"
bot=$(bots_in "$app" Bot)

# Start is no longer on offer: the menu's Start does nothing. A Start would kill this bot at once
# and block the panel for a second before Open could show the window.
choose_from_tray_menu s
xdotool key Escape
wait_for 5 menu_closed || true
choose_from_tray_menu o
wait_for 30 window_visible || fail "Open did not show the window"
alive "$bot" || fail "a disabled Start in the menu restarted the bot"
[ "$(bots_in "$app" Bot)" = "$bot" ] || fail "a disabled Start in the menu started another bot"
shot running
wait_for 30 main_window_says "Waiting for Session" || fail "the status line does not say the bot waits"

choose_from_tray_menu p
wait_for 30 nothing_running_in "$app" || fail "Stop left the bot or its browser running"
wait_for 30 main_window_says "BOT offline" || fail "the status line does not say offline"
wait_for 30 main_window_says "Remove Session" || fail "Remove Session is not offered after Stop"
shot stopped

choose_from_tray_menu s
wait_for 30 bot_running_in "$app" || fail "Start after Stop did not start the bot"
wait_for 30 browser_running_in "$app" || fail "the bot started no browser"
choose_from_tray_menu exit
wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
wait_for 30 nothing_running_in "$app" || fail "Exit left the bot running"
wait_for 30 icon_gone || fail "Exit left an icon in the tray"
shot exited

# A panel told to end by the system stops the bot first.
printf '[quillon]\nAutostrat=1\n' >"$app/conf.ini"
start_panel "$app"
wait_for 45 bot_running_in "$app" || fail "Autostrat=1 did not start the bot"
wait_for 30 browser_running_in "$app" || fail "the bot started no browser"
kill -TERM "$PANEL"
wait_for 30 process_gone "$PANEL" || fail "the panel did not end on SIGTERM"
wait_for 30 nothing_running_in "$app" || fail "SIGTERM left the bot running"
