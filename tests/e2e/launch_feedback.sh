#!/usr/bin/env bash
# A launch from the desktop's menu ends its feedback (the busy cursor, the launcher's spinning
# entry) on X11, where the program must say so itself. Two launches, each with the
# DESKTOP_STARTUP_ID a launcher gives: the panel that starts hidden, its icon in Xfce's panel (a
# StatusNotifierItem host: no window of the program is mapped at all), and a second launch that
# brings the running panel's window up. A listener on the display hears the startup-notification
# "remove" of each, as the launcher and the window manager would.
source "$(dirname "$0")/harness.bash"
: "${QUILLON_STARTUP_LISTENER:?path of startup_listener}"

start_display
"$QUILLON_STARTUP_LISTENER" >"$ARTIFACTS/startup-messages.txt" 2>&1 &
BACKGROUND+=($!)
wait_for 30 grep -qx listening "$ARTIFACTS/startup-messages.txt" || fail "the listener did not start"
heard() { grep -qxF "remove: ID=$1" "$ARTIFACTS/startup-messages.txt"; }

# A session bus of the scenario's own with Xfce's settings store, from which Xfce's panel reads
# its layout: a notification area alone.
export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cp "$(dirname "$0")/xfce4-panel/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
eval "$(dbus-launch --sh-syntax)"
BACKGROUND+=("$DBUS_SESSION_BUS_PID")
scenario_cleanup() {
    local pid
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID org.xfce.Xfconf 2>/dev/null |
        grep -oE '[0-9]+' | head -1)
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
}
xfwm4 --compositor=off --sm-client-disable >"$ARTIFACTS/xfwm4.log" 2>&1 &
BACKGROUND+=($!)
xfce4-panel --disable-wm-check >"$ARTIFACTS/xfce4-panel.log" 2>&1 &
BACKGROUND+=($!)
watcher() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
}
wait_for 60 eval 'watcher IsStatusNotifierHostRegistered | grep -q true' ||
    fail "Xfce's panel did not register as a notification area"
item_registered() { watcher RegisteredStatusNotifierItems 2>/dev/null | grep -q "'[^']"; }

APP=$WORK/app
make_app_folder "$APP"
# As a launcher starts it: the id names the launcher, the launch and its time.
DESKTOP_STARTUP_ID=xfce4-panel/quillon-e2e-1-first_TIME1000 start_panel "$APP"
wait_for 60 item_registered || fail "the icon did not come to Xfce's panel"
wait_for 30 heard xfce4-panel/quillon-e2e-1-first_TIME1000 ||
    fail "the panel started hidden and left its launch's feedback running"
! window_visible || fail "the panel's window came up at a plain start"
sleep 1 # Xfce's panel draws the icon at its next frame
shot started-hidden

# The menu's launcher again: the running panel's window comes up, and that launch ends too.
DESKTOP_STARTUP_ID=xfce4-panel/quillon-e2e-2-second_TIME2000 "$APP/quillon-control" \
    >>"$ARTIFACTS/second.log" 2>&1 || fail "the second launch did not reach the panel"
wait_for 30 window_visible || fail "the second launch did not bring the window up"
wait_for 30 heard xfce4-panel/quillon-e2e-2-second_TIME2000 ||
    fail "the second launch left its feedback running"
shot second-launch

"$APP/quillon-control" --quit || fail "--quit did not end the panel"
wait_for 30 process_gone "$PANEL" || fail "the panel did not end"
