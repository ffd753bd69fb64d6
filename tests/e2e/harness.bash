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
rm -rf "$ARTIFACTS" && mkdir -p "$ARTIFACTS"
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The panel's log and the bot's output go under the user's data folder: a throwaway one.
export XDG_DATA_HOME=$WORK/data
BACKGROUND=()

log() { printf '[%s] %s\n' "$SCENARIO" "$*"; }
fail() {
    log "FAIL: $*"
    shot "failure" || true
    keep_evidence 2>/dev/null || true
    exit 1
}

# A command of a scenario's own that fails outside fail() ends it as well (set -e): it says which
# one and keeps the same evidence, instead of ending with no word. (Only the scenario's own
# lines: inside functions and command substitutions a failing command is often an answer.)
unexpected_end() {
    trap - ERR
    log "FAIL: line $3: \"$2\" ended with $1"
    shot "failure" || true
    keep_evidence 2>/dev/null || true
}
trap 'unexpected_end $? "$BASH_COMMAND" $LINENO' ERR

# What a failure leaves beside its screenshot, and says at once: the panel's and the bot's logs
# (their folder is removed with the run), the application folder, the windows on the display,
# and what a QR code on screen reads.
keep_evidence() {
    [ ! -d "$XDG_DATA_HOME" ] || cp -r "$XDG_DATA_HOME" "$ARTIFACTS/data"
    [ -z "${APP:-}" ] || ls -la "$APP" >"$ARTIFACTS/app-folder.txt"
    [ -z "${DISPLAY:-}" ] || xwininfo -root -tree >"$ARTIFACTS/windows.txt"
    [ -z "${DISPLAY:-}" ] || log "a QR code on screen reads: \"$(decode_screen | head -c 40)\""
    [ -z "${APP:-}" ] || [ ! -s "$APP/qr.txt" ] || log "qr.txt holds: \"$(head -c 40 "$APP/qr.txt")\""
    [ -z "${PANEL:-}" ] || log "the panel (pid $PANEL) is $(alive "$PANEL" && echo running || echo gone)"
    log "the panel's last lines:"
    tail -n 12 "$ARTIFACTS/panel.log" 2>/dev/null | sed 's/^/    /'
    # What a harness built on this one keeps besides (wine's panel logs inside its prefix).
    if declare -F more_evidence >/dev/null; then more_evidence; fi
}

e2e_cleanup() {
    local status=$?
    trap - EXIT
    # What a scenario started beyond BACKGROUND, ended first by the scenario itself.
    if declare -F scenario_cleanup >/dev/null; then scenario_cleanup || true; fi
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
    wait_for 30 test -s "$WORK/display" || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$WORK/display")
}

tray_host_ready() { grep -qF '"panel": ("panel" "trayer")' <<<"$(xwininfo -root -tree)"; }
start_tray() {
    trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
    BACKGROUND+=($!)
    wait_for 30 tray_host_ready || fail "trayer did not start"
}

# Makes an application folder at $1: the program (a copy: it finds its folder from its own
# file), the stand-in bot as "Bot", and a conf.ini with the content of $2 when given.
make_app_folder() {
    mkdir -p "$1"
    cp "$QUILLON_PROGRAM" "$1/quillon-control"
    cp "$QUILLON_BOTSIM" "$1/Bot"
    [ -z "${2:-}" ] || printf '%s\n' "$2" >"$1/conf.ini"
}

# A desktop with a tray host, an application folder $APP whose bot pairs only when the scenario
# scans (one code per run, so the screen and the file agree), and its panel with the icon in.
start_panel_on_desktop() {
    start_display
    start_tray
    APP=$WORK/app
    make_app_folder "$APP"
    export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0
    start_panel "$APP"
    wait_for 30 icon_embedded || fail "the tray icon was not embedded"
}

# Starts the panel of folder $1 in the background; its pid is in PANEL.
start_panel() {
    PANEL_PROGRAM=("$1/quillon-control")
    "$1/quillon-control" >>"$ARTIFACTS/panel.log" 2>&1 &
    PANEL=$!
    disown "$PANEL" # its end is watched through /proc, not by the shell
    PANELS+=("$PANEL")
}

# The tray icon's window: "id x y w h" of the 22x30 window the panel embeds in trayer.
icon_geometry() {
    xwininfo -root -tree |
        awk '/"quillon-control": \("quillon-control" "quillon-control"\)  22x30/ {
            split($NF, p, "+"); print $1, p[2], p[3]; exit }'
}
icon_embedded() { [ -n "$(icon_geometry)" ]; }

left_click_icon() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    [ -n "$id" ] || fail "no tray icon to click"
    xdotool mousemove $((x + 11)) $((y + 15)) click 1
}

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

# The icon's window is on screen: a click sent before it is mapped goes nowhere.
icon_mapped() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    [ -n "$id" ] && grep -q IsViewable <<<"$(xwininfo -id "$id" 2>/dev/null)"
}

# Right-clicks the icon, once it is shown, until its menu is open. Each click is given long
# enough that only a lost click is clicked again (a second click on a menu still coming would
# close it): one that lands while an earlier popup is still closing is eaten by it, and wine's
# notification area drops one now and then, under load or while a fresh prefix settles.
open_tray_menu() {
    local attempt
    wait_for 60 icon_mapped || fail "no tray icon is shown to right-click"
    for attempt in 1 2 3; do
        right_click_icon
        wait_for 15 menu_open && return 0
        log "right-click $attempt: no menu window was mapped within 15 s"
    done
    # Whether the panel's event loop runs at all: it answers --status from there.
    [ -z "${PANEL_PROGRAM:-}" ] ||
        log "the panel says to --status: $(timeout 20 "${PANEL_PROGRAM[@]}" --status 2>&1 | tr '\n' ' ')"
    log "clicked the icon $(icon_geometry) ($(xwininfo -id "$(icon_geometry | cut -d' ' -f1)" 2>/dev/null |
        awk '/Map State/ {print $3}')); the pointer is at $(xdotool getmouselocation 2>/dev/null)"
    fail "the tray menu did not open (3 right-clicks, 15 s each)"
}
# Opens the tray menu and chooses an item by its access key (Exit has none: the last item).
choose_from_tray_menu() {
    open_tray_menu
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
# Ended: gone, or a zombie waiting for this shell to collect its exit code.
process_gone() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# Every visible top-level window titled as the program: the main window and any message box.
titled_windows() { xdotool search --onlyvisible --name '^Orvanta Quillon Control$' 2>/dev/null || true; }

# A visible message box of the program: titled as the program, but not 270x381.
message_box() {
    local w
    for w in $(titled_windows); do
        [ "$(xwininfo -id "$w" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')" = 270x381 ] || {
            echo "$w"
            return 0
        }
    done
    return 1
}
box_shown() { [ -n "$(message_box)" ]; }

# Absolute "x y" of a window's top-left corner.
window_origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }

# Clicks at x y inside the main window.
click_in_window() {
    local ox oy
    read -r ox oy <<<"$(window_origin "$(main_window)")"
    xdotool mousemove $((ox + $1)) $((oy + $2)) click 1
}

# The text in window $1, read back from a screenshot (enlarged: the window's font is small);
# $2, when given, crops the window first (WxH+X+Y).
read_window_text() {
    local file=$ARTIFACTS/ocr-$1.png
    import -window "$1" "$file" 2>/dev/null || return 1
    [ -z "${2:-}" ] || convert "$file" -crop "$2" +repage "$file"
    convert "$file" -resize 300% "$file"
    # Sparse text finds the window's scattered labels; a single block reads short lines best.
    tesseract "$file" - --psm 11 2>/dev/null
    tesseract "$file" - --psm 6 2>/dev/null
}
window_says() {
    local text
    text=$(read_window_text "$1" "${3:-}") || return 1
    grep -qF -- "$2" <<<"$text"
}
# The whole window, and its lower part alone: a QR code over the top confuses the reader.
main_window_says() {
    local w
    w=$(main_window) || return 1
    window_says "$w" "$1" || window_says "$w" "$1" 270x101+0+280
}

# The QR code on screen, decoded; empty when none decodes. QR codes only: a reader that looks for
# every kind of barcode may also find a line code in a screenshot, and print it as a second line.
decode_screen() {
    import -window root "$ARTIFACTS/qr-read.png" 2>/dev/null
    zbarimg --raw -q --nodbus -Sdisable -Sqrcode.enable "$ARTIFACTS/qr-read.png" 2>/dev/null || true
}

# The average colour of the tray icon as "r g b" (0-255).
icon_colour() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    import -window root -crop 22x30+"$x"+"$y" +repage -resize 1x1! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info: 2>/dev/null
}
icon_is_green() { local r g b; read -r r g b <<<"$(icon_colour)"; [ "$g" -gt "$r" ]; }
icon_is_red() { local r g b; read -r r g b <<<"$(icon_colour)"; [ "$r" -gt "$g" ]; }

# Pids of the stand-in bots and browsers that run in folder $1.
bots_in() {
    local pid
    for pid in $(pgrep -x "$2" || true); do
        [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$1" ] && echo "$pid"
    done
    return 0
}
bot_running_in() { [ -n "$(bots_in "$1" Bot)" ]; }
nothing_running_in() { [ -z "$(bots_in "$1" Bot)$(bots_in "$1" chromium)" ]; }
menu_closed() { ! menu_open; }
icon_gone() { ! icon_embedded; }
tray_host_gone() { ! tray_host_ready; }
# True when the QR code on screen decodes to exactly the text of file $1.
screen_shows_code_of() { [ -s "$1" ] && [ "$(decode_screen)" = "$(cat "$1")" ]; }
# True when file $1 holds a text other than $2.
file_holds_other_than() { [ -s "$1" ] && [ "$(cat "$1")" != "$2" ]; }
window_gone() { ! grep -q IsViewable <<<"$(xwininfo -id "$1" 2>/dev/null)"; }

# The tooltip: a small override-redirect window of the program, wider than the icon.
tooltip_window() {
    local w info
    for w in $(xdotool search --onlyvisible --class quillon-control 2>/dev/null || true); do
        info=$(xwininfo -id "$w" 2>/dev/null) || continue
        if grep -q 'Override Redirect State: yes' <<<"$info" &&
            [ "$(awk '/Height:/ {print $2}' <<<"$info")" -le 40 ] &&
            [ "$(awk '/Width:/ {print $2}' <<<"$info")" -gt 30 ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
hover_icon() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    # Enter the icon afresh: a tooltip shows when the pointer comes to rest over it.
    xdotool mousemove 500 500 sleep 0.2 mousemove $((x + 4)) $((y + 4)) mousemove $((x + 11)) $((y + 15))
}
tooltip_says() { local w; w=$(tooltip_window) && window_says "$w" "$1"; }
# The bot has started its browser (it does so just after it starts).
browser_running_in() { [ -n "$(bots_in "$1" chromium)" ]; }

# The colour of the status line's text as "r g b": after the window's ground, the commonest
# colour of the label (it sits at 6,286 and is 257x19 in the window).
status_text_colour() {
    local w
    w=$(main_window) || return 1
    import -window "$w" -crop 257x19+6+286 +repage -format '%c' histogram:info: 2>/dev/null |
        sort -rn | awk 'NR==2 { gsub(/[(),:]/, " "); print $2, $3, $4 }'
}
status_is_red() { local r g b; read -r r g b <<<"$(status_text_colour)"; [ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ]; }
# The Start button draws its caption in black when it can be pressed, in grey when it cannot.
start_button_enabled() {
    local w darkest
    w=$(main_window) || return 1
    darkest=$(import -window "$w" -crop 69x23+4+4 +repage -colorspace gray -format '%[fx:int(255*minima)]' info: 2>/dev/null)
    [ "${darkest:-255}" -lt 80 ]
}

# The panel's StatusNotifierItem, found through the desktop's watcher on the session bus, and its
# menu read and clicked over dbusmenu, as a tray host does. A scenario whose desktop runs as
# another user redefines as_desktop to make each call as that user.
as_desktop() { "$@"; }
watcher() {
    as_desktop gdbus call --session --dest org.kde.StatusNotifierWatcher \
        --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
        org.kde.StatusNotifierWatcher "$1"
}
tray_host_registered() { watcher IsStatusNotifierHostRegistered | grep -q true; }
# The panel's item, as "service path", once the host lists it (GNOME's extension lists it as
# "service@path", waybar as "servicepath").
item() {
    watcher RegisteredStatusNotifierItems 2>/dev/null | grep -o "'[^']*'" | tr -d "'" | head -1 |
        sed -E 's#^([^/@]*)@?(/.*)?$#\1 \2#; s# $# /StatusNotifierItem#'
}
item_registered() { [ -n "$(item)" ]; }
# Sets ITEM_SERVICE, ITEM_PATH and MENU_PATH for the calls below, from the registered item.
find_item_menu() {
    read -r ITEM_SERVICE ITEM_PATH <<<"$(item)"
    [ -n "${ITEM_SERVICE:-}" ] || return 1
    MENU_PATH=$(as_desktop gdbus call --session --dest "$ITEM_SERVICE" --object-path "$ITEM_PATH" \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu |
        grep -o "'[^']*'" | tr -d "'")
    [ -n "$MENU_PATH" ]
}
menu_layout() {
    as_desktop gdbus call --session --dest "$ITEM_SERVICE" --object-path "$MENU_PATH" \
        --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'
}
menu_item_id() {
    menu_layout | grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>" | head -1 | grep -oE '^\([0-9]+' | tr -d '('
}
click_menu_item() {
    as_desktop gdbus call --session --dest "$ITEM_SERVICE" --object-path "$MENU_PATH" \
        --method com.canonical.dbusmenu.Event "$(menu_item_id "$1")" clicked '<int32 0>' 0 >/dev/null
}
# Fails naming the first of the menu's items that is missing.
menu_names_its_items() {
    local label
    for label in _Start _Open Sto_p Exit; do
        [ -n "$(menu_item_id "$label")" ] || fail "the exported menu has no item \"$label\""
    done
}
# A left click on the icon, as the host sends it.
activate_item() {
    as_desktop gdbus call --session --dest "$ITEM_SERVICE" --object-path "$ITEM_PATH" \
        --method org.kde.StatusNotifierItem.Activate 10 10 >/dev/null
}
