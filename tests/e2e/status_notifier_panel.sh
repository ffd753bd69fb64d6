#!/usr/bin/env bash
# The panel on a D-Bus desktop: Xfce's panel, whose notification area is a StatusNotifierItem
# host, and a notification server. The panel starts before the desktop's panel (as at a login):
# meanwhile its notices go straight to the notification server; it puts its icon in the
# desktop's panel when that comes. The item exports its menu over dbusmenu, whose items work and
# which the desktop's panel shows on a right click; Activate (a click) shows the window; a
# killed bot gives one notice each time.
source "$(dirname "$0")/harness.bash"

start_display
# A session bus of the scenario's own, with Xfce's settings store and notification server
# activatable on it; the desktop's panel reads its layout from the settings store.
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache XDG_DATA_HOME=$WORK/data
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cp "$(dirname "$0")/xfce4-panel/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
eval "$(dbus-launch --sh-syntax)"
BACKGROUND+=("$DBUS_SESSION_BUS_PID")
# The services the bus started for the scenario end with it, before the harness removes their
# folders.
bus_services_pids() {
    local name
    for name in org.xfce.Xfconf org.freedesktop.Notifications; do
        gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
            grep -oE '[0-9]+' | head -1
    done
}
scenario_cleanup() {
    local pid
    for pid in $(bus_services_pids); do kill "$pid" 2>/dev/null || true; done
}
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$ARTIFACTS/notify.log" 2>&1 &
BACKGROUND+=($!)

# The window manager first, as at a login; then the panel, before the desktop's panel.
xfwm4 --compositor=off --sm-client-disable >"$ARTIFACTS/xfwm4.log" 2>&1 &
BACKGROUND+=($!)
app=$WORK/app
make_app_folder "$app"
export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0
start_panel "$app"
wait_for 30 test -S "$XDG_RUNTIME_DIR/quillon-control.socket" || fail "the panel did not start"
wait_for 30 window_visible || fail "with no notification area yet the window did not show"
shot before-the-desktop-panel

notices() { grep -c 'member=Notify' "$ARTIFACTS/notify.log" || true; }
# Without a notification area a notice goes straight to the notification server, naming the
# program's launcher. The bot is started from the command line, and dies.
"$app/quillon-control" --start || fail "--start did not reach the panel"
wait_for 45 bot_running_in "$app" || fail "--start did not start the bot"
kill -KILL $(bots_in "$app" Bot)
wait_for 30 eval '[ "$(notices)" -ge 1 ]' || fail "no notice of the bot's death without a tray"
grep -A30 'member=Notify' "$ARTIFACTS/notify.log" | grep -q '"com.orvanta.QuillonControl"' ||
    fail "the notice does not name the launcher"
grep -q 'The bot stopped unexpectedly' "$ARTIFACTS/notify.log" || fail "the notice does not say the bot stopped"
sleep 1
shot notice-without-a-tray
[ "$(notices)" = 1 ] || fail "$(notices) notices for one death"

# The desktop's panel comes late.
xfce4-panel --disable-wm-check >"$ARTIFACTS/xfce4-panel.log" 2>&1 &
BACKGROUND+=($!)

watcher() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
}
# The panel's item, as "service path", once the host lists it.
item() {
    watcher RegisteredStatusNotifierItems 2>/dev/null | grep -o "'[^']*'" | tr -d "'" | head -1 |
        sed -E 's#^([^/]*)(/.*)?$#\1 \2#; s# $# /StatusNotifierItem#'
}
item_registered() { [ -n "$(item)" ]; }
wait_for 60 item_registered || fail "the icon did not come to the notification area that arrived"
read -r service path <<<"$(item)"
log "item $service $path"
window_visible || fail "the window shown meanwhile went away"
sleep 1
shot icon-in-the-desktop-panel

item_property() {
    gdbus call --session --dest "$service" --object-path "$path" \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
menu=$(item_property Menu | grep -o "'[^']*'" | tr -d "'")
log "menu at $menu"
[ -n "$menu" ] && [ "$menu" != /NO_DBUSMENU ] || fail "the item exports no menu ($menu)"

layout() { gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'; }
layout >"$ARTIFACTS/menu-layout.txt" || fail "the menu cannot be read over dbusmenu"
# The id of the item whose label is $1 (dbusmenu marks access keys with "_").
menu_item_id() {
    layout | grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>" | head -1 | grep -oE '^\([0-9]+' | tr -d '('
}
for label in _Start _Open Sto_p 'Start at login' Exit; do
    [ -n "$(menu_item_id "$label")" ] || fail "the exported menu has no item \"$label\""
done
click_menu_item() {
    local id
    id=$(menu_item_id "$1")
    gdbus call --session --dest "$service" --object-path "$menu" \
        --method com.canonical.dbusmenu.Event "$id" clicked '<int32 0>' 0 >/dev/null
}

# A right click on the icon: the desktop's panel shows the exported menu itself.
# The menu drops from the icon over the black root window: light where it is.
menu_shown() {
    [ "$(import -window root -crop 100x60+920+40 +repage -colorspace gray -format '%[fx:int(255*mean)]' info: 2>/dev/null)" -gt 128 ]
}
# The notice from before may still show there.
wait_for 45 eval '! menu_shown' || fail "something light stays below the icon"
xdotool mousemove 1012 16 click 3
wait_for 20 menu_shown || fail "a right click on the icon showed no menu"
sleep 0.5
shot menu-shown-by-the-desktop-panel
xdotool key Escape
wait_for 20 eval '! menu_shown' || fail "the shown menu did not close"

# Start from the exported menu: the bot runs, its code shows, the scan makes it ready.
click_menu_item _Start || fail "the menu's Start cannot be clicked over D-Bus"
wait_for 45 bot_running_in "$app" || fail "Start from the exported menu did not start the bot"
wait_for 30 test -s "$app/qr.txt" || fail "the bot wrote no pairing code"
wait_for 30 screen_shows_code_of "$app/qr.txt" || fail "the window does not show the pairing code"
curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
wait_for 45 main_window_says "BOT READY (GREEN)" || fail "the status did not turn to ready"

# Put away (minimized by the window manager), then a click on the icon: Activate.
xdotool windowminimize "$(main_window)"
wait_for 20 eval '! window_visible' || fail "the window could not be put away"
gdbus call --session --dest "$service" --object-path "$path" \
    --method org.kde.StatusNotifierItem.Activate 10 10 >/dev/null || fail "Activate failed"
wait_for 20 window_visible || fail "Activate (a click on the icon) did not show the window"
shot activated

# The bot dies behind the panel's back: one notice, through the desktop's notification server.
kill -KILL $(bots_in "$app" Bot)
wait_for 30 eval '[ "$(notices)" -ge 2 ]' || fail "no notice of the bot's death"
sleep 1
shot notice
[ "$(notices)" = 2 ] || fail "$(notices) notices for two deaths"

# Exit from the exported menu ends the panel and its icon.
click_menu_item Exit || fail "the menu's Exit cannot be clicked over D-Bus"
wait_for 30 process_gone "$PANEL" || fail "Exit from the exported menu did not end the panel"
wait_for 30 eval '! item_registered' || fail "the item stayed in the notification area"
wait_for 30 nothing_running_in "$app" || fail "Exit left the bot running"
