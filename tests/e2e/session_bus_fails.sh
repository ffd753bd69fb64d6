#!/usr/bin/env bash
# The session bus fails the panel three ways. A bus that takes connections and never answers (a
# wedged dbus-daemon): the panel answers --status, starts its bot (or shows the box that says it
# cannot), shows its icon in the XEmbed tray and says once in its log that it goes on without
# the bus. The bus comes back at the same
# address: the panel says so once and asks it for the bot's scope. The bus is then frozen
# (SIGSTOP) under the running panel: Stop and Start still work and --status still answers.
# Prints how long each took, for the record; the waits are hang detectors.
source "$(dirname "$0")/harness.bash"

command -v dbus-daemon >/dev/null || { log "no dbus-daemon: skipped"; exit 77; }
command -v python3 >/dev/null || { log "no python3 for the silent bus: skipped"; exit 77; }

BUS_SOCKET=$XDG_RUNTIME_DIR/session-bus
# The work folder's name has a blank, which an address spells escaped.
export DBUS_SESSION_BUS_ADDRESS=unix:path=${BUS_SOCKET// /%20}
# Accepts every connection and never says a word.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(64)
held = []
while True:
    held.append(s.accept()[0])
' "$BUS_SOCKET" &
SILENT=$!
BACKGROUND+=($SILENT)
wait_for 30 test -S "$BUS_SOCKET" || fail "the silent bus did not start"

start_display
start_tray
export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0
panel_log() { find "$XDG_DATA_HOME" -name panel.log -exec cat {} + 2>/dev/null || true; }
log_count() { panel_log | grep -cF -- "$1" || true; }
log_says() { panel_log | grep -qF -- "$1"; }
status_answers() { "$APP/quillon-control" --status >/dev/null 2>&1; }
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# A box at the start (the bot to start is missing) wakes Qt's accessibility bridge, which asks
# Qt's own session connection: it comes once the bus is known to be silent, and is answered.
APP=$WORK/no-bot
make_app_folder "$APP" $'[quillon]\nAutostrat=1'
rm "$APP/Bot"
start_panel "$APP"
wait_for 60 box_shown || fail "no box says that the bot is missing, on a silent bus"
status_answers || fail "--status got no answer from a panel showing its box on a silent bus"
shot silent-bus-box
kill -KILL "$PANEL"
wait_for 30 process_gone "$PANEL" || fail "the panel did not end on SIGKILL"
rm -rf "$XDG_DATA_HOME"

APP=$WORK/app
make_app_folder "$APP" $'[quillon]\nAutostrat=1'
launched=$(date +%s%N)
start_panel "$APP"
wait_for 60 status_answers || fail "--status got no answer from a panel on a silent bus"
log "--status answered $(ms_since "$launched") ms after the launch, on a silent bus"
wait_for 60 bot_running_in "$APP" || fail "the panel on a silent bus did not start its bot"
log "the bot ran $(ms_since "$launched") ms after the launch, on a silent bus"
wait_for 60 icon_embedded || fail "no icon in the XEmbed tray on a silent bus"
shot silent-bus
wait_for 30 log_says 'does not answer within' ||
    fail "the log does not say that the bus is silent"

# The wedged bus is replaced by one that answers, at the same address.
kill "$SILENT"
wait "$SILENT" 2>/dev/null || true
rm -f "$BUS_SOCKET"
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" &
DAEMON=$!
BACKGROUND+=($DAEMON)
wait_for 30 test -S "$BUS_SOCKET" || fail "the dbus-daemon did not start"
# The panel asks again every few seconds.
wait_for 60 log_says 'the session bus answers now' ||
    fail "the panel did not take up the bus that came back"
[ "$(log_count 'does not answer within')" = 1 ] || fail "the silence was said more than once"
[ "$(log_count 'the session bus answers now')" = 1 ] || fail "the bus's return was said more than once"

# A Start now asks this bus for the bot's scope (it has no user manager: its answer says so).
restart_bot() {
    local before
    before=$(bots_in "$APP" Bot)
    "$APP/quillon-control" --stop || fail "--stop got no answer"
    wait_for 30 nothing_running_in "$APP" || fail "--stop left the bot running"
    started=$(date +%s%N)
    "$APP/quillon-control" --start || fail "--start got no answer"
    wait_for 60 bot_running_in "$APP" || fail "--start did not start the bot ($1)"
    log "the bot ran $(ms_since "$started") ms after --start ($1)"
    [ "$(bots_in "$APP" Bot)" != "$before" ] || fail "the bot was not started anew ($1)"
}
restart_bot "a bus that came back"
wait_for 30 log_says 'the systemd user manager (org.freedesktop.DBus.Error.' ||
    fail "the Start after the bus came back did not ask it for a scope"

# Frozen under the running panel.
kill -STOP "$DAEMON"
scenario_cleanup() { kill -CONT "$DAEMON" 2>/dev/null || true; }
restart_bot "a frozen bus"
asked=$(date +%s%N)
status_answers || fail "--status got no answer while the bus is frozen"
log "--status answered in $(ms_since "$asked") ms while the bus is frozen"
wait_for 30 log_says 'manager (org.freedesktop.DBus.Error.NoReply' ||
    fail "the log does not say that the bot runs without a scope over the frozen bus"
open_tray_menu
shot frozen-bus-menu
xdotool key Escape

"$APP/quillon-control" --quit || fail "--quit got no answer while the bus is frozen"
wait_for 30 process_gone "$PANEL" || fail "--quit did not end the panel over a frozen bus"
wait_for 30 nothing_running_in "$APP" || fail "the panel left its bot running over a frozen bus"
panel_log >"$ARTIFACTS/panel-own.log"
