#!/usr/bin/env bash
# The panel on KDE Plasma, headless on Wayland (kwin_wayland --virtual and plasmashell): the icon
# registers and shows in Plasma's system tray; its menu is read over D-Bus; Activate opens the
# window; KWin's close and Alt+F4 hide it and the bot runs on; the bot's death is a critical
# popup naming the program; the launcher, run from KRunner while another window covers the panel,
# brings the panel's window forward with the focus; Exit ends it all.
# KWin is asked what it shows through its scripts and screenshots (e2e_kwin_tool), and given keys
# through its fake-input protocol (e2e_fake_keys), which it offers only to a program whose
# launcher asks for it.
source "$(dirname "$0")/shell_session.bash"

require kwin_wayland kwin-wayland
require plasmashell plasma-workspace
require krunner plasma-workspace
require kbuildsycoca5 libkf5service-bin
require gdbus libglib2.0-bin
require dbus-monitor dbus-bin
require dbus-daemon dbus-daemon
require convert imagemagick
[ -e /usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so ] ||
    { log "skipped: no Qt 5 Wayland platform for plasmashell (qtwayland5)"; exit 77; }
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
    { log "skipped: no Qt Wayland platform (qt6-wayland)"; exit 77; }
: "${QUILLON_KWIN_TOOL:?path of e2e_kwin_tool}" "${QUILLON_APP_ID:?the launcher id}"
[ -x "${QUILLON_FAKE_KEYS:-}" ] ||
    { log "skipped: e2e_fake_keys was not built (libwayland-dev, plasma-wayland-protocols)"; exit 77; }

# What the session bus starts (the activity manager, kded, KRunner) is KDE's Qt 5 on this Wayland.
export QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
start_buses org.kde.plasma.Notifications.service
make_panel_folder

# The keys' program may use KWin's fake input: KWin finds its launcher by the program's path.
cat >"$XDG_DATA_HOME/applications/quillon-e2e-fake-keys.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quillon end-to-end keys
Exec="$QUILLON_FAKE_KEYS"
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY
# KWin, KRunner and the launch read the launchers from KDE's cache, built before they start.
kbuildsycoca5 --noincremental >"$ARTIFACTS/kbuildsycoca.log" 2>&1 || fail "KDE's launcher cache was not built"

# KWin's file capability (for its scheduling) cannot be had in a container: a plain copy runs.
cp /usr/bin/kwin_wayland "$WORK/kwin_wayland"
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$WORK/kwin_wayland" --virtual --width 1280 --height 800 \
    --no-lockscreen --socket wayland-0 \
    --exit-with-session "plasmashell --no-respawn" \
    >"$ARTIFACTS/kwin.log" 2>&1 &
BACKGROUND+=($!)

# Runs a JavaScript expression in a KWin script; prints its value as JSON.
kwin_eval() { "$QUILLON_KWIN_TOOL" eval "$1"; }
kwin_says_true() { [ "$(kwin_eval "$1" 2>/dev/null)" = true ]; }
shot() { "$QUILLON_KWIN_TOOL" screenshot "$ARTIFACTS/$1.png"; }
keys() { "$QUILLON_FAKE_KEYS" "$@"; }
# A failure keeps KWin's windows (caption, app_id, focus, pid) beside its screenshot.
more_evidence() {
    kwin_eval 'workspace.clientList().map(c => ({caption: c.caption, app_id: c.desktopFileName,
        active: c.active, pid: c.pid, notification: c.notification, critical: c.criticalNotification,
        attention: c.demandsAttention}))' >"$ARTIFACTS/windows.json" 2>&1 || true
    log "KWin's windows: $(cat "$ARTIFACTS/windows.json" 2>/dev/null)"
}

wait_for 60 kwin_says_true 'workspace.clientList().some(c => c.dock)' ||
    fail "KWin did not start with Plasma's panel"
# The tray's watcher is a kded module that a Plasma session's start loads (its second phase);
# this session has no such start, so the scenario loads it as the start would.
gdbus call --session --dest org.kde.kded5 --object-path /kded --method org.kde.kded5.loadModule \
    statusnotifierwatcher >/dev/null || fail "kded did not load the tray's watcher"
wait_for 60 tray_host_registered || fail "Plasma's system tray did not register as a tray host"

start_shell_panel
wait_for 60 item_registered || fail "the icon did not register with Plasma's system tray"
find_item_menu || fail "the icon names no menu"
menu_names_its_items
# The icon in the tray: the stopped bot's red, in the panel's strip at the bottom right where the
# tray's icons are (nothing else there is red). A picture is the only way to ask Plasma's tray.
tray_shows_red_icon() {
    shot tray-check || return 1
    local red
    red=$(convert "$ARTIFACTS/tray-check.png" -crop 380x44+760+756 +repage \
        -fx 'r > 0.7 && g < 0.35 && b < 0.45' -format '%[fx:int(mean * w * h)]' info:)
    [ "${red:-0}" -ge 20 ]
}
wait_for 30 tray_shows_red_icon || fail "the icon is not shown in Plasma's system tray"
mv "$ARTIFACTS/tray-check.png" "$ARTIFACTS/icon-in-tray.png"

# The panel's window as KWin has it, and the window that has the focus.
window_titled() { echo "workspace.clientList().find(c => c.caption === '$1')"; }
panel_window_shown() { kwin_says_true "$(window_titled 'Orvanta Quillon Control') !== undefined"; }
focus_is_on() { kwin_says_true "workspace.activeClient !== null && workspace.activeClient.caption === '$1'"; }
panel_has_focus() { focus_is_on 'Orvanta Quillon Control'; }

activate_item || fail "the icon cannot be activated over D-Bus"
wait_for 30 panel_window_shown || fail "Activate did not open the window"
# KWin names a window's launcher (its icon and name in the title bar and the task manager) by its
# app_id alone: the launcher's id.
app_id=$(kwin_eval "$(window_titled 'Orvanta Quillon Control').desktopFileName")
[ "$app_id" = "\"$QUILLON_APP_ID\"" ] || fail "the window's app_id is $app_id, not the launcher's id $QUILLON_APP_ID"

# The bot dies: a critical popup, naming the program and its launcher.
start_and_pair_bot
kill -KILL $(bots_in "$APP" Bot)
check_death_notice
critical_popup_shown() { kwin_says_true 'workspace.clientList().some(c => c.criticalNotification)'; }
wait_for 30 critical_popup_shown || fail "Plasma shows no critical popup of the bot's death"
shot notice
# KWin's close (the window's close button, Window::closeWindow) and Alt+F4 (KWin's own shortcut,
# keys through its fake input) hide the window; the bot runs on.
start_and_pair_bot
wait_for 30 panel_window_shown || fail "the window is not shown"
kwin_eval "$(window_titled 'Orvanta Quillon Control').closeWindow()" >/dev/null ||
    fail "KWin could not close the window"
closed_to_the_tray "KWin's close"
sleep 2 # two of the panel's ticks: the window does not come back on its own
! panel_window_shown || fail "the closed window came back by itself"
shot closed-to-the-tray

activate_item || fail "the icon cannot be activated over D-Bus"
wait_for 30 panel_has_focus || fail "Activate did not bring the closed window back with the focus"
keys 56 62 || fail "KWin took no keys" # KEY_LEFTALT, KEY_F4
closed_to_the_tray "Alt+F4"

# The launcher, while another window covers the panel's: KRunner's Applications search finds it
# and Return runs it, as a user does; KRunner asks KWin for the launch's token (the launcher
# has StartupNotify=true), and the second launch hands it to the running panel.
activate_item || fail "the icon cannot be activated over D-Bus"
wait_for 30 panel_window_shown || fail "Activate did not open the window"
start_cover_window
wait_for 30 focus_is_on Cover || fail "the covering window did not take the focus"
gdbus call --session --dest org.kde.krunner --object-path /App --method org.kde.krunner.App.querySingleRunner \
    services 'Quillon Control' >/dev/null || fail "KRunner did not open"
# KRunner's window grows by a row when its search has a result (an empty one is its search field
# alone, about 40 pixels high): Return before the result would run nothing.
krunner_shows_a_result() {
    kwin_says_true "workspace.activeClient !== null && workspace.activeClient.caption === 'KRunner' &&
        workspace.activeClient.height >= 70"
}
wait_for 30 krunner_shows_a_result || fail "KRunner found no launcher for the panel"
shot krunner-finds-the-launcher
keys 28 || fail "KWin took no keys" # KEY_ENTER
wait_for 30 panel_has_focus || fail "the launcher did not bring the covered window forward"
grep -q 'a second launch asks: "show" with an activation token' "$ARTIFACTS/panel.log" ||
    fail "the launch did not reach the panel with an activation token"
shot launcher-brought-forward

browser_running_in "$APP" || fail "the bot's browser is not running before Exit"
exit_ends_everything
