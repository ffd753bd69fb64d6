#!/usr/bin/env bash
# Shared by the end-to-end scenarios: a private X display with a tray host, a temporary
# application folder holding the real program and the stand-in bot, and ways to drive and look.
# Everything a scenario starts is stopped when it ends, whatever the outcome.
set -euo pipefail

: "${QUILLON_PROGRAM:?path of quillon-control}" "${QUILLON_BOTSIM:?path of the stand-in bot}"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY DISPLAY

SCENARIO=$(basename "$0" .sh)
WORK=$(mktemp -d "/tmp/quillon e2e.XXXXXX") # a blank in the path, as users have
ARTIFACTS=${QUILLON_E2E_ARTIFACTS:-$WORK/artifacts}/$SCENARIO
mkdir -p "$ARTIFACTS"
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
BACKGROUND=()

log() { printf '[%s] %s\n' "$SCENARIO" "$*"; }
fail() {
    log "FAIL: $*"
    shot "failure" || true
    exit 1
}

e2e_cleanup() {
    local status=$?
    trap - EXIT
    for pid in "${PANELS[@]:-}"; do [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true; done
    kill_bots_in "$WORK"
    for pid in "${BACKGROUND[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
    [ $status -eq 0 ] && log "passed" || log "artifacts: $ARTIFACTS"
    exit $status
}
trap e2e_cleanup EXIT
PANELS=()

# Kills the stand-in bots and browsers that run in a folder under $1, and nothing else.
kill_bots_in() {
    local pid
    for pid in $(pgrep -x Bot) $(pgrep -x chromium); do
        case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in "$1"*) kill -KILL "$pid" 2>/dev/null || true ;; esac
    done
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
    BACKGROUND+=($!)
    wait_for 10 test -s "$WORK/display" || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$WORK/display")
}

tray_host_ready() { xwininfo -root -tree | grep -q '"panel": ("panel" "trayer")'; }
start_tray() {
    trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
    BACKGROUND+=($!)
    wait_for 10 tray_host_ready || fail "trayer did not start"
}

# Makes an application folder at $1: the program (a copy: it finds its folder from its own
# file), the stand-in bot as "Bot", and a conf.ini with the content of $2 when given.
make_app_folder() {
    mkdir -p "$1"
    cp "$QUILLON_PROGRAM" "$1/quillon-control"
    cp "$QUILLON_BOTSIM" "$1/Bot"
    [ -z "${2:-}" ] || printf '%s\n' "$2" >"$1/conf.ini"
}

# Starts the panel of folder $1 in the background; its pid is in PANEL.
start_panel() {
    "$1/quillon-control" >>"$ARTIFACTS/panel.log" 2>&1 &
    PANEL=$!
    PANELS+=("$PANEL")
}

# The tray icon's window: "id x y w h" of the 22x30 window the panel embeds in trayer.
icon_geometry() {
    xwininfo -root -tree |
        awk '/"quillon-control": \("quillon-control" "quillon-control"\)  22x30/ {
            split($NF, p, "+"); print $1, p[2], p[3]; exit }'
}
icon_embedded() { [ -n "$(icon_geometry)" ]; }

right_click_icon() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    [ -n "$id" ] || fail "no tray icon to click"
    xdotool mousemove $((x + 11)) $((y + 15)) click 3
}

# The popup menu: an override-redirect window of the program, taller than the tray icon.
menu_window() {
    local w info
    for w in $(xdotool search --onlyvisible --class quillon-control 2>/dev/null || true); do
        info=$(xwininfo -id "$w" 2>/dev/null) || continue
        if grep -q 'Override Redirect State: yes' <<<"$info" &&
            [ "$(awk '/Height:/ {print $2}' <<<"$info")" -gt 40 ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
menu_open() { [ -n "$(menu_window)" ]; }

# Opens the tray menu and chooses an item by its access key (Exit has none: the last item).
choose_from_tray_menu() {
    right_click_icon
    wait_for 5 menu_open || fail "the tray menu did not open"
    case "$1" in
    exit) xdotool key Up Return ;;
    *) xdotool key "$1" ;;
    esac
}

main_window() {
    local ids
    ids=$(xdotool search --onlyvisible --name '^Orvanta Quillon Control$' 2>/dev/null) || return 1
    echo "${ids%%$'\n'*}"
}
window_visible() { [ -n "$(main_window)" ]; }

shot() { import -window root "$ARTIFACTS/$1.png"; }

alive() { kill -0 "$1" 2>/dev/null; }
process_gone() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
