#!/usr/bin/env bash
# The panel native on Wayland: headless sway with waybar's tray (a StatusNotifierItem host) and
# mako (a notification server), the panel on Qt's Wayland platform. The icon registers; its menu
# works over D-Bus; Open shows the window, whose app_id is the launcher's id; the compositor's
# close (sway's kill, as the title bar's or Alt+F4 would) hides it and the bot runs on; the QR
# code on the screen decodes to the bot's pairing text; the bot's death is an urgent notice on
# the screen; on an output too small for it (a scale of 2) the window lies wholly on the
# screen; Exit ends it all.
# sway refuses to run as root: the desktop and the panel run as an unprivileged user.
source "$(dirname "$0")/harness.bash"
: "${QUILLON_APP_ID:?the launcher id}"

for tool in sway waybar mako makoctl grim swaymsg setpriv; do
    command -v "$tool" >/dev/null || { log "skipped: no $tool (scripts/install-deps installs it)"; exit 77; }
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
    { log "skipped: no Qt Wayland platform (qt6-wayland)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { log "skipped: needs root to run the desktop as another user"; exit 77; }

USER_ID=65534 # nobody
chmod 755 "$WORK"
chown "$USER_ID:$USER_ID" "$XDG_RUNTIME_DIR" # still 0700: the user's own
DESKTOP=$WORK/desktop
mkdir -p "$DESKTOP"
BUS=$XDG_RUNTIME_DIR/bus
# The work folder's name holds a blank, which a D-Bus address spells %20.
BUS_ADDRESS="unix:path=${BUS// /%20}"
# Everything of the desktop runs as that user, with nothing of the caller's environment.
as_user() {
    setpriv --reuid=$USER_ID --regid=$USER_ID --clear-groups -- env -i PATH=/usr/bin:/bin \
        HOME="$DESKTOP" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_DATA_HOME="$DESKTOP/data" \
        DBUS_SESSION_BUS_ADDRESS="$BUS_ADDRESS" WAYLAND_DISPLAY=wayland-1 "$@"
}
shot() { as_user grim "$DESKTOP/$1.png" && cp "$DESKTOP/$1.png" "$ARTIFACTS/"; }

cat >"$DESKTOP/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800
default_border normal
bar {
    swaybar_command "$DESKTOP/bar"
}
exec mako --default-timeout 0
CONF
# The bar through a script of its own: the work folder's blank stays inside quotes, and the
# bar's words go to a log the scenario keeps.
printf '#!/bin/sh\nexec waybar -c "%s/waybar.json" -s "%s/waybar.css" >"%s/waybar.log" 2>&1\n' \
    "$DESKTOP" "$DESKTOP" "$DESKTOP" >"$DESKTOP/bar"
chmod +x "$DESKTOP/bar"
scenario_cleanup() { cp "$DESKTOP"/*.log "$ARTIFACTS/" 2>/dev/null || true; }
# A failure keeps the compositor's window tree and the panel's own log (under the user's data).
more_evidence() {
    local ipc
    for ipc in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do
        [ -S "$ipc" ] && as_user swaymsg -s "$ipc" -t get_tree >"$ARTIFACTS/windows.json" 2>&1
    done
    [ ! -d "$DESKTOP/data" ] || cp -r "$DESKTOP/data" "$ARTIFACTS/desktop-data"
    log "the panel's own log, last lines:"
    tail -q -n 12 "$DESKTOP"/data/quillon-control/logs/*/panel.log 2>/dev/null | sed 's/^/    /'
}
echo '{"position": "top", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 24}}' \
    >"$DESKTOP/waybar.json"
echo 'window#waybar { background: #303030; }' >"$DESKTOP/waybar.css"
APP=$WORK/app
make_app_folder "$APP"
chown -R "$USER_ID:$USER_ID" "$DESKTOP" "$APP"

as_user dbus-daemon --session --nofork --address="$BUS_ADDRESS" >"$ARTIFACTS/bus.log" 2>&1 &
BACKGROUND+=($!)
wait_for 30 test -S "$BUS" || fail "the session bus did not start"
as_user dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$ARTIFACTS/notify.log" 2>&1 &
BACKGROUND+=($!)
as_user WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 sway -c "$DESKTOP/sway.conf" \
    >"$ARTIFACTS/sway.log" 2>&1 &
BACKGROUND+=($!)
wait_for 30 test -S "$XDG_RUNTIME_DIR/wayland-1" || fail "sway did not start"
sway_ipc() { as_user swaymsg -s "$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)" "$@"; }
as_desktop() { as_user "$@"; }
wait_for 60 tray_host_registered ||
    fail "waybar's tray did not register as a host"

as_user BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0 QT_QPA_PLATFORM=wayland \
    "$APP/quillon-control" >>"$ARTIFACTS/panel.log" 2>&1 &
PANEL=$!
PANELS+=("$PANEL")

wait_for 60 item_registered || fail "the icon did not register with waybar's tray"
find_item_menu || fail "the icon names no menu"
menu_names_its_items
sleep 1 # waybar draws the icon at its next frame
shot icon-in-waybar

# The panel's window as sway sees it, known by its title: shown (on a workspace) or not there.
window_shown() { sway_ipc -t get_tree | grep -qF '"name": "Orvanta Quillon Control"'; }
click_menu_item _Open || fail "Open cannot be clicked over D-Bus"
wait_for 30 window_shown || fail "Open did not show the window"
# Its app_id is the launcher's id: a compositor finds the launcher's icon and name by it alone.
sway_ipc -t get_tree | grep -qF "\"app_id\": \"$QUILLON_APP_ID\"" ||
    fail "the window's app_id is not the launcher's id $QUILLON_APP_ID"

click_menu_item _Start || fail "Start cannot be clicked over D-Bus"
wait_for 45 bot_running_in "$APP" || fail "Start did not start the bot"
wait_for 30 test -s "$APP/qr.txt" || fail "the bot wrote no pairing code"
screen_code() {
    shot qr-read >/dev/null 2>&1 && zbarimg --raw -q --nodbus -Sdisable -Sqrcode.enable "$ARTIFACTS/qr-read.png" 2>/dev/null
}
wait_for 45 eval '[ "$(screen_code)" = "$(cat "$APP/qr.txt")" ]' ||
    fail "the QR code on the screen does not decode to the bot's pairing text"
shot window-with-code

# Paired (a waiting code brings the window up at every tick), so a hidden window stays hidden.
curl -fsS -d "" http://127.0.0.1:3033/sim/scan >/dev/null || fail "the stand-in bot refused the scan"
panel_state() { as_user "$APP/quillon-control" --status 2>/dev/null | sed -n 's/^state: //p'; }
wait_for 45 eval '[ "$(panel_state)" = ready ]' || fail "the bot did not become ready"

# The compositor's close: Qt 6.4 sees it as a plain close(), not the user's spontaneous one.
sway_ipc "[app_id=\"$QUILLON_APP_ID\"] kill" >/dev/null || fail "sway could not close the window"
wait_for 30 eval '! window_shown' || fail "the compositor's close did not hide the window"
sleep 2 # two of the panel's ticks: the window does not come back on its own
! window_shown || fail "the closed window came back by itself"
alive "$PANEL" || fail "the compositor's close ended the panel"
[ "$(panel_state)" = ready ] || fail "the compositor's close changed the bot's state"
bot_running_in "$APP" || fail "the compositor's close stopped the bot"
item_registered || fail "the icon went with the window"
shot closed-to-the-tray
click_menu_item _Open
wait_for 30 window_shown || fail "Open did not bring the closed window back"

# The bot dies: mako shows a notice, sent as urgent and naming the program's launcher.
kill -KILL $(bots_in "$APP" Bot)
wait_for 30 eval 'as_user makoctl list | grep -q "stopped unexpectedly"' ||
    fail "mako shows no notice of the bot's death"
# Each Notify call whole, however long its picture's bytes run.
awk '/^(method|signal|error)/ { on = /member=Notify/ } on' "$ARTIFACTS/notify.log" \
    >"$ARTIFACTS/notice-sent.txt"
grep -A1 '"urgency"' "$ARTIFACTS/notice-sent.txt" | grep -q 'byte 2' ||
    fail "the bot's death was not sent as urgent (critical)"
grep -A1 '"desktop-entry"' "$ARTIFACTS/notice-sent.txt" | grep -q '"com.orvanta.QuillonControl"' ||
    fail "the notice does not name the program's launcher"
shot notice

# An output too small for the window: a scale of 2 on the 1280x800 output leaves 640x400, less
# waybar's 30. Shown there, the window lies wholly on the screen, its title bar below the bar.
sway_ipc "[app_id=\"$QUILLON_APP_ID\"] kill" >/dev/null || fail "sway could not close the window"
wait_for 30 eval '! window_shown' || fail "the compositor's close did not hide the window"
sway_ipc output HEADLESS-1 scale 2 >/dev/null || fail "sway did not take the scale"
click_menu_item _Open
wait_for 30 window_shown || fail "Open did not show the window on the small output"
# "left top right bottom" of the window with its title bar, then of the free area.
window_box() {
    sway_ipc -t get_tree -r | jq -r '.. | objects | select(.name? == "Orvanta Quillon Control" and
        (.type == "con" or .type == "floating_con")) |
        "\(.rect.x) \(.rect.y - .deco_rect.height) \(.rect.x + .rect.width) \(.rect.y + .rect.height)"'
}
free_area() {
    sway_ipc -t get_tree -r | jq -r '.. | objects | select(.type? == "workspace" and .name == "1") |
        "\(.rect.x) \(.rect.y) \(.rect.x + .rect.width) \(.rect.y + .rect.height)"'
}
on_screen() {
    local l t r b fl ft fr fb
    read -r l t r b <<<"$(window_box)" && read -r fl ft fr fb <<<"$(free_area)" &&
        [ -n "$b" ] && [ "$l" -ge "$fl" ] && [ "$t" -ge "$ft" ] && [ "$r" -le "$fr" ] && [ "$b" -le "$fb" ]
}
wait_for 30 on_screen ||
    fail "the window ($(window_box)) is not inside the free area ($(free_area)) of the small output"
sleep 1 # the window's first frame at the new scale
shot small-output

click_menu_item Exit || fail "Exit cannot be clicked over D-Bus"
wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
wait_for 30 eval '! item_registered' || fail "the icon stayed in the tray"
wait_for 30 nothing_running_in "$APP" || fail "Exit left the bot running"
