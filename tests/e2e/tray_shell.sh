#!/usr/bin/env bash
# The panel lives in the tray: icon embedded, window hidden, the menu on a right click, Open shows
# the window, so does a click on the icon; one panel per user, and a second launch brings the
# first one's window up; a killed panel's lock is taken over; with no tray host the window shows
# by itself, and the icon comes when a tray host does.
source "$(dirname "$0")/harness.bash"

start_display
start_tray
app=$WORK/app
make_app_folder "$app"

start_panel "$app"
first=$PANEL
wait_for 30 icon_embedded || fail "the tray icon was not embedded"
sleep 0.5
window_visible && fail "the window is visible after start-up"
shot started

hover_icon
wait_for 30 tooltip_says "WhatsApp Massage System" || fail "the icon's tooltip is not the program's"
shot tooltip

right_click_icon
wait_for 20 menu_open || fail "a right click on the icon did not open the menu"
menu=$(menu_window)
read -r mw mh <<<"$(xwininfo -id "$menu" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
[ "$mh" -gt 60 ] || fail "the menu is too small to hold four items (${mw}x${mh})"
shot menu

xdotool key o
wait_for 20 window_visible || fail "Open did not show the window"
read -r ww wh <<<"$(xwininfo -id "$(main_window)" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
[ "$ww" = 270 ] && [ "$wh" = 381 ] || fail "the window is ${ww}x${wh}, not 270x381"
shot open

# A fresh panel, its window hidden: a click on the icon shows it.
kill -TERM "$first"
wait_for 30 process_gone "$first" || fail "the panel did not end on SIGTERM"
wait_for 10 icon_gone || true
start_panel "$app"
first=$PANEL
wait_for 30 icon_embedded || fail "the tray icon was not embedded"
sleep 0.5
window_visible && fail "the window is visible after start-up"
left_click_icon
wait_for 20 window_visible || fail "a click on the icon did not show the window"
shot clicked

# Another fresh panel: a second launch of the program brings its window up, and ends.
kill -TERM "$first"
wait_for 30 process_gone "$first" || fail "the panel did not end on SIGTERM"
wait_for 10 icon_gone || true
start_panel "$app"
first=$PANEL
wait_for 30 icon_embedded || fail "the tray icon was not embedded"
sleep 0.5
window_visible && fail "the window is visible after start-up"
"$app/quillon-control" >>"$ARTIFACTS/second.log" 2>&1 &
second=$!
wait_for 30 process_gone "$second" || fail "the second panel did not end"
wait "$second" && code=0 || code=$?
[ "$code" = 0 ] || fail "the second panel ended with code $code"
wait_for 20 window_visible || fail "the second launch did not bring up the first panel's window"
alive "$first" || fail "the first panel died when the second started"
shot second-launch

# A panel killed outright leaves its lock behind; the next one takes it over.
kill -KILL "$first"
wait_for 10 process_gone "$first"
wait_for 10 icon_gone || true
start_panel "$app"
wait_for 30 icon_embedded || fail "a new panel did not start after the first was killed"
kill -TERM "$PANEL"
wait_for 30 process_gone "$PANEL" || fail "the panel did not end on SIGTERM"

# No tray host: the window must show, or the panel could never be reached.
kill "${BACKGROUND[1]}"
wait_for 10 tray_host_gone
start_panel "$app"
wait_for 30 window_visible || fail "with no tray host the window did not show"
shot no-tray

# The tray host comes late (a login where the panel started first): the icon goes in, and the
# window shown meanwhile stays.
start_tray
wait_for 30 icon_embedded || fail "the icon did not come when the tray host arrived"
window_visible || fail "the window shown without a tray host went away"
shot late-tray
