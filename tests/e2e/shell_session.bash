#!/usr/bin/env bash
# Shared by the scenarios on a full desktop shell (GNOME Shell, KDE Plasma) on headless Wayland.
# Such a shell runs as root and wants the machine's own places (/run/dbus, /run/user), so the
# scenario runs in mount, PID and network namespaces of its own: the shell's system bus and
# everything it starts stay inside and end with the scenario, and nothing of the machine's own
# buses or of another run is seen. Then: a system bus, a session bus that starts only this
# desktop's services, the panel's application folder, and the panel itself.
set -euo pipefail

if [ -z "${QUILLON_E2E_OWN_NAMESPACES:-}" ]; then
    scenario=$(basename "$0" .sh)
    [ "$(id -u)" -eq 0 ] || { echo "[$scenario] skipped: needs root for namespaces of its own"; exit 77; }
    for tool in unshare ip; do
        command -v "$tool" >/dev/null || { echo "[$scenario] skipped: no $tool"; exit 77; }
    done
    unshare --mount --pid --net --fork true 2>/dev/null ||
        { echo "[$scenario] skipped: namespaces cannot be made here"; exit 77; }
    # The scenario is the namespace's first process: when it ends, all it started ends with it;
    # --kill-child ends it when its runner is ended (a test's time-out).
    QUILLON_E2E_OWN_NAMESPACES=1 exec unshare --mount --pid --net --fork --kill-child --mount-proc \
        -- bash "$0" "$@"
fi
ip link set lo up
source "$(dirname "$0")/harness.bash"

# A desktop scenario's own skip: $1 is what is missing, $2 the package that brings it.
require() {
    command -v "$1" >/dev/null || { log "skipped: no $1 ($2; scripts/install-deps installs it)"; exit 77; }
}

# The shell's home: its settings (dconf), caches and extensions, thrown away with the run. The
# panel's log and the launcher entry go under XDG_DATA_HOME, which the harness sets.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
mkdir -p "$HOME" "$XDG_DATA_HOME/applications"
export WAYLAND_DISPLAY=wayland-0

# A system bus and a session bus of the scenario's own, on tmpfs over the machine's places (the
# mounts are this namespace's only). The session bus starts the services found in
# /usr/share/dbus-1/services but the notification servers of other desktops (which would answer
# a notice in the shell's place while it starts) and systemd's (there is no user manager here).
# $1 is this desktop's own notification service, kept.
start_buses() {
    local keep=$1 services=$WORK/services file place
    for place in /run/dbus /run/user /run/systemd; do
        mkdir -p "$place" && mount -t tmpfs tmpfs "$place" || fail "cannot put a tmpfs on $place"
    done
    dbus-daemon --system --fork --nopidfile || fail "the system bus did not start"
    mkdir -p "$services"
    for file in /usr/share/dbus-1/services/*.service; do
        if grep -qE '^Name=org\.freedesktop\.(Notifications|systemd1)$' "$file" &&
            [ "$(basename "$file")" != "$keep" ]; then
            continue
        fi
        cp "$file" "$services/"
    done
    # The work folder's name holds a blank, which a D-Bus address spells %20.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=${XDG_RUNTIME_DIR// /%20}/bus"
    cat >"$WORK/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$DBUS_SESSION_BUS_ADDRESS</listen>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$WORK/session-bus.conf" --nofork >"$ARTIFACTS/bus.log" 2>&1 &
    BACKGROUND+=($!)
    wait_for 30 test -S "$XDG_RUNTIME_DIR/bus" || fail "the session bus did not start"
    # Every notice as sent, with its hints, and as the server passed it on.
    dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
        >"$ARTIFACTS/notify.log" 2>&1 &
    BACKGROUND+=($!)
}

# The application folder $APP (the bot does not restart after it dies, so that its death is
# told), and the launcher a user has installed: the shipped entry (its startup notification
# makes the shell hand the launch an activation token), run from that folder, and its icon where
# the package puts it.
make_panel_folder() {
    APP=$WORK/app
    make_app_folder "$APP" $'[quillon]\nAutoRestart=0'
    LAUNCHER=com.orvanta.QuillonControl.desktop
    sed -e "s|^Exec=.*|Exec=\"$APP/quillon-control\"|" -e "s|^TryExec=.*|TryExec=$APP/quillon-control|" \
        "$(dirname "$0")/../../dist/linux/$LAUNCHER" >"$XDG_DATA_HOME/applications/$LAUNCHER"
    mkdir -p "$XDG_DATA_HOME/icons/hicolor/scalable/apps"
    cp "$(dirname "$0")/../../src/gui/pictures/window-icon.svg" \
        "$XDG_DATA_HOME/icons/hicolor/scalable/apps/${LAUNCHER%.desktop}.svg"
}

start_shell_panel() {
    BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0 QT_QPA_PLATFORM=wayland \
        start_panel "$APP"
}
panel_state() { "$APP/quillon-control" --status 2>/dev/null | sed -n 's/^state: //p'; }
panel_is() { [ "$(panel_state)" = "$1" ]; }

# Starts the bot from the menu and pairs it, so that a hidden window stays hidden (a waiting code
# brings the window up at every tick). A bot started again keeps its session and needs no scan.
start_and_pair_bot() {
    click_menu_item _Start || fail "Start cannot be clicked over D-Bus"
    wait_for 45 bot_running_in "$APP" || fail "Start did not start the bot"
    wait_for 45 paired_or_scanned || fail "the stand-in bot took no scan"
    wait_for 45 panel_is ready || fail "the bot did not become ready"
}
# Scanned once it serves and shows a code (a code an earlier bot left may still be there).
paired_or_scanned() { panel_is ready || curl -fsS -d "" http://127.0.0.1:3033/sim/scan; }

# After a close: the window is gone, the panel answers and the bot runs on.
closed_to_the_tray() {
    local how=$1
    wait_for 30 eval '! panel_window_shown' || fail "$how did not hide the window"
    alive "$PANEL" || fail "$how ended the panel"
    panel_is ready || fail "after $how the panel does not answer that the bot is ready"
    bot_running_in "$APP" || fail "$how stopped the bot"
    item_registered || fail "the icon went with the window ($how)"
}

# The notice of the bot's death as sent: critical, with the program's name, icon and launcher.
check_death_notice() {
    local sent=$ARTIFACTS/notice-sent.txt
    wait_for 30 grep -q 'stopped unexpectedly' "$ARTIFACTS/notify.log" ||
        fail "no notice of the bot's death was sent"
    # The panel's own call: the first Notify that names the death, up to its time-out.
    awk '/member=Notify/ {n = ""} {n = n $0 "\n"} /stopped unexpectedly/ {found = 1}
         found && /^   int32 / {printf "%s", n; exit}' "$ARTIFACTS/notify.log" >"$sent"
    grep -A1 '"urgency"' "$sent" | grep -q 'byte 2' || fail "the bot's death was not sent as critical"
    grep -A1 '"desktop-entry"' "$sent" | grep -q '"com.orvanta.QuillonControl"' ||
        fail "the notice does not name the program's launcher"
    # app_name, replaces_id, app_icon: the first three arguments.
    sed -n '2p' "$sent" | grep -q '"Orvanta Quillon Control"' || fail "the notice does not give the program's name"
    sed -n '4p' "$sent" | grep -q '"com.orvanta.QuillonControl"' || fail "the notice does not name the program's icon"
}

# Exit from the menu ends the panel, its icon, the bot and its browser.
exit_ends_everything() {
    click_menu_item Exit || fail "Exit cannot be clicked over D-Bus"
    wait_for 30 process_gone "$PANEL" || fail "Exit did not end the panel"
    wait_for 30 eval '! item_registered' || fail "the icon stayed in the tray"
    wait_for 30 nothing_running_in "$APP" || fail "Exit left the bot or its browser running"
    [ -z "$(pgrep -x quillon-control)" ] || fail "a panel is left after Exit"
}

# The window that covers the panel's, focused; its pid is in COVER.
start_cover_window() {
    : "${QUILLON_COVER_WINDOW:?path of the window that covers the panel}"
    QT_QPA_PLATFORM=wayland "$QUILLON_COVER_WINDOW" >>"$ARTIFACTS/cover.log" 2>&1 &
    COVER=$!
    BACKGROUND+=($!)
}
