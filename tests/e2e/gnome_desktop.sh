#!/usr/bin/env bash
# The panel on GNOME Shell, headless on Wayland, with the AppIndicator extension as its tray:
# the icon registers and shows in the top bar; its menu is read over D-Bus; Activate opens the
# window; the shell's close and Alt+F4 hide it and the bot runs on; the bot's death is a
# critical banner naming the program; the launcher, opened by the shell while another window
# covers the panel, brings the panel's window forward with the focus; Exit ends it all.
# The shell is driven through its own D-Bus interfaces (Eval, Screenshot), which a small test
# extension opens by putting the shell in its unsafe mode.
source "$(dirname "$0")/shell_session.bash"

require gnome-shell gnome-shell
require gjs gjs # the shell's notification service is a gjs program
require gsettings libglib2.0-bin
require dbus-monitor dbus-bin
require dbus-daemon dbus-daemon
[ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] ||
    { log "skipped: no AppIndicator extension (gnome-shell-extension-appindicator)"; exit 77; }
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
    { log "skipped: no Qt Wayland platform (qt6-wayland)"; exit 77; }

start_buses org.gnome.Shell.Notifications.service
make_panel_folder

# The test extension: unsafe mode lets the scenario ask the shell what it shows (Eval) and take
# screenshots, which the shell otherwise keeps for its own tools.
extension=$XDG_DATA_HOME/gnome-shell/extensions/quillon-e2e@tests
mkdir -p "$extension"
echo '{"uuid": "quillon-e2e@tests", "name": "Quillon end-to-end", "description": "Opens the shell to the end-to-end scenarios", "shell-version": ["43"]}' \
    >"$extension/metadata.json"
cat >"$extension/extension.js" <<'JS'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
JS
gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com', 'quillon-e2e@tests']"
gsettings set org.gnome.shell disable-user-extensions false

gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >"$ARTIFACTS/gnome-shell.log" 2>&1 &
SHELL_PID=$!
BACKGROUND+=($!)

# Runs JavaScript in the shell; prints its value as JSON, fails when it throws.
shell_eval() {
    local answer
    answer=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
    [[ $answer == "(true, '"* ]] || return 1
    answer=${answer#"(true, '"}
    printf '%s\n' "${answer%"')"}"
}
shell_says_true() { [ "$(shell_eval "$1")" = true ]; }
shot() {
    gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
        --method org.gnome.Shell.Screenshot.Screenshot false false "$ARTIFACTS/$1.png" >/dev/null
}
# A failure keeps the shell's windows (title, app_id, focus, pid) beside its screenshot.
more_evidence() {
    shell_eval 'global.get_window_actors().map(a => ({title: a.meta_window.get_title(),
        app_id: a.meta_window.get_wm_class(), focus: a.meta_window.has_focus(),
        pid: a.meta_window.get_pid(), urgent: a.meta_window.demands_attention}))' \
        >"$ARTIFACTS/windows.json" 2>&1 || true
    log "the shell's windows: $(cat "$ARTIFACTS/windows.json" 2>/dev/null)"
}

wait_for 60 shell_says_true 'global.context.unsafe_mode && !Main.layoutManager._startingUp' ||
    fail "GNOME Shell did not start with the test extension"
# The shell ends its start in the overview: it goes, so that the windows are what the screen shows.
shell_eval 'Main.overview.hide(); true' >/dev/null
wait_for 30 shell_says_true '!Main.overview.visible' || fail "the shell's overview did not close"
wait_for 60 tray_host_registered || fail "the AppIndicator extension did not register as a tray host"

start_shell_panel
wait_for 60 item_registered || fail "the icon did not register with the AppIndicator extension"
find_item_menu || fail "the icon names no menu"
menu_names_its_items
# The extension's button for the item, in the top bar.
icon_in_top_bar() {
    shell_says_true "Object.entries(Main.panel.statusArea).some(([key, button]) =>
        key.startsWith('appindicator-$ITEM_SERVICE@') && button.visible && button.mapped)"
}
wait_for 30 icon_in_top_bar || fail "the icon is not shown in the top bar"
shot icon-in-top-bar

# The panel's window as the shell has it: mapped, and whether it has the focus.
window_with_title() { echo "global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === '$1')"; }
panel_window_shown() { shell_says_true "$(window_with_title 'Orvanta Quillon Control') !== undefined"; }
focus_is_on() { shell_says_true "global.display.focus_window?.get_title() === '$1'"; }
panel_has_focus() { focus_is_on 'Orvanta Quillon Control'; }

activate_item || fail "the icon cannot be activated over D-Bus"
wait_for 30 panel_window_shown || fail "Activate did not open the window"

# The bot dies: a critical banner, naming the program and its launcher.
start_and_pair_bot
# The shell's own banners of its start (unsafe mode, no screen lock) go first: the banner to look
# at is the panel's.
shell_eval 'Main.messageTray.getSources().forEach(s => s.destroy()); true' >/dev/null
kill -KILL $(bots_in "$APP" Bot)
check_death_notice
shown_banner_says() {
    shell_says_true "Main.messageTray._notificationState === 2 &&
        Main.messageTray._notification.bannerBodyText.includes('$1')"
}
wait_for 30 shown_banner_says 'stopped unexpectedly' || fail "the shell shows no banner of the bot's death"
shot notice
shell_eval 'Main.messageTray.getSources().forEach(s => s.destroy()); true' >/dev/null # looked at: it goes

# The shell's close (its windows' close button, meta_window_delete) and Alt+F4 (keys through a
# virtual keyboard, as Mutter's remote desktop sessions give them) hide the window; the bot runs on.
start_and_pair_bot
wait_for 30 panel_window_shown || fail "the window is not shown"
shell_eval "$(window_with_title 'Orvanta Quillon Control').delete(global.display.get_current_time_roundtrip())" >/dev/null ||
    fail "the shell could not close the window"
closed_to_the_tray "the shell's close"
sleep 2 # two of the panel's ticks: the window does not come back on its own
! panel_window_shown || fail "the closed window came back by itself"
shot closed-to-the-tray

activate_item || fail "the icon cannot be activated over D-Bus"
wait_for 30 panel_has_focus || fail "Activate did not bring the closed window back with the focus"
shell_eval "const {Clutter} = imports.gi;
    const keyboard = Clutter.get_default_backend().get_default_seat()
        .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    const us = global.display.get_current_time_roundtrip() * 1000;
    keyboard.notify_keyval(us, Clutter.KEY_Alt_L, Clutter.KeyState.PRESSED);
    keyboard.notify_keyval(us + 1, Clutter.KEY_F4, Clutter.KeyState.PRESSED);
    keyboard.notify_keyval(us + 2, Clutter.KEY_F4, Clutter.KeyState.RELEASED);
    keyboard.notify_keyval(us + 3, Clutter.KEY_Alt_L, Clutter.KeyState.RELEASED); true" >/dev/null ||
    fail "the shell took no keys"
closed_to_the_tray "Alt+F4"

# The launcher, while another window covers the panel's: the shell launches it as its app grid
# does (with the click's time), a second launch that hands the running panel its token.
activate_item || fail "the icon cannot be activated over D-Bus"
wait_for 30 panel_window_shown || fail "Activate did not open the window"
start_cover_window
wait_for 30 focus_is_on Cover || fail "the covering window did not take the focus"
shell_says_true "Shell.AppSystem.get_default().lookup_app('$LAUNCHER') !== null" ||
    fail "the shell does not know the launcher $LAUNCHER"
shell_eval "Shell.AppSystem.get_default().lookup_app('$LAUNCHER')
    .launch(global.display.get_current_time_roundtrip(), -1, Shell.AppLaunchGpu.APP_PREF)" >/dev/null ||
    fail "the shell could not open the launcher"
wait_for 30 panel_has_focus || fail "the launcher did not bring the covered window forward"
grep -q 'a second launch asks: "show" with an activation token' "$ARTIFACTS/panel.log" ||
    fail "the launch did not reach the panel with an activation token"
shot launcher-brought-forward

browser_running_in "$APP" || fail "the bot's browser is not running before Exit"
exit_ends_everything
