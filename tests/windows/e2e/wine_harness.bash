#!/usr/bin/env bash
# The Linux end-to-end harness (tests/e2e/harness.bash), pointed at the Windows panel under wine:
# the same private Xvfb and tray host, screenshots and readers; what differs is overridden here.
#
#   QUILLON_WINDOWS_APP  the staged Windows application folder (quillon-control.exe, Bot.exe, DLLs)
#   QUILLON_WINE_RUN     the build's wine wrapper (build-win/wine-run)
#   QUILLON_WINE_PREFIX  the wine prefix of these scenarios; its server is ended with each one
set -euo pipefail
: "${QUILLON_WINDOWS_APP:?staged Windows application folder}" "${QUILLON_WINE_RUN:?wine wrapper}"
: "${QUILLON_WINE_PREFIX:?wine prefix for the scenarios}"
export QUILLON_PROGRAM=$QUILLON_WINDOWS_APP/quillon-control.exe QUILLON_BOTSIM=$QUILLON_WINDOWS_APP/Bot.exe
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/harness.bash"
export WINEPREFIX=$QUILLON_WINE_PREFIX

# Everything of the scenario's wine ends with the server: the panel, Bot.exe, chromium.exe and
# wine's own desktop, whose tray window must be made anew on the next scenario's display (so the
# next scenario may start only once the server is gone). A server left by an earlier run that
# was killed goes first, for the same reason.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
# A prefix not made yet is made first, in a wine session of its own with no display, ended
# before the scenario's starts. Made inside the scenario's session, on its display, on a loaded
# machine the tray icons of that session now and then were docked and shown but never got a
# click: every right-click was lost for as long as the session lasted (seen in 5 of 23 fresh
# prefixes beside a second wine session and busy loops; in none of 24 made beforehand).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$QUILLON_WINE_RUN" cmd /c exit >/dev/null 2>&1 || true
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine made no prefix at $WINEPREFIX" >&2; exit 1; }
fi
# (The status is handed on through $?, which e2e_cleanup reads first.)
trap 'status=$?; set +e; wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; (exit $status); e2e_cleanup' EXIT

# Windows has Arial and the UI fonts; wine has neither and draws in a serif face instead. Its
# own settings point the fonts at the metric twins Debian installs, so the window's texts take
# the room they take on Windows.
windows_desktop() {
    local font
    for font in Arial "Segoe UI" Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
        "$QUILLON_WINE_RUN" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" \
            /d "Liberation Sans" /f >/dev/null 2>&1
    done
}

# The whole staged folder, where the user would unpack it: a path with a blank and an apostrophe.
make_app_folder() {
    mkdir -p "$(dirname "$1")"
    cp -r "$QUILLON_WINDOWS_APP" "$1"
    rm -f "$1/conf.ini"
    [ -z "${2:-}" ] || printf '%s\r\n' "$2" >"$1/conf.ini"
}

# The panel as Windows starts it: no arguments, its own folder as the current one. The first
# start of a scenario also brings up wine's desktop on the scenario's display. Its end goes into
# the log with its exit code and time (a panel that ends before it writes its own log says so):
# $PANEL is the shell that waits for it, gone a moment after it.
start_panel() {
    [ -n "${WINE_DESKTOP_SET:-}" ] || { windows_desktop; WINE_DESKTOP_SET=1; }
    PANEL_PROGRAM=("$QUILLON_WINE_RUN" "$1/quillon-control.exe")
    (
        cd "$1" || exit
        echo "[harness $(date +%T.%N | cut -c1-12)] the panel starts"
        "$QUILLON_WINE_RUN" "$1/quillon-control.exe" && status=0 || status=$?
        echo "[harness $(date +%T.%N | cut -c1-12)] the panel ended with exit code $status"
    ) >>"$ARTIFACTS/panel.log" 2>&1 &
    PANEL=$!
    disown "$PANEL"
    PANELS+=("$PANEL")
}

# wine docks each tray icon into the tray host as a small window of its desktop (explorer.exe).
# An icon of a panel that has ended may stay behind, unmapped: the one shown is taken first.
icon_geometry() {
    local line first=
    while read -r line; do
        grep -q IsViewable <<<"$(xwininfo -id "${line%% *}" 2>/dev/null)" && { echo "$line"; return 0; }
        [ -n "$first" ] || first=$line
    done < <(xwininfo -root -tree |
        awk '/\("explorer.exe" "explorer.exe"\)/ && match($0, /  [0-9]+x[0-9]+\+/) {
            split(substr($0, RSTART + 2, RLENGTH - 3), s, "x")
            if (s[1] >= 16 && s[1] <= 32 && s[2] >= 16 && s[2] <= 40) {
                split($NF, p, "+"); print $1, p[2], p[3] } }')
    [ -z "$first" ] || echo "$first"
}
right_click_icon() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    [ -n "$id" ] || fail "no tray icon to click"
    # The pointer comes onto the icon afresh and rests before the click, each time: a click again
    # at the same spot brings wine's tray no new entry of the pointer.
    xdotool mousemove 500 500 sleep 0.2 mousemove $((x + 10)) $((y + 15)) sleep 0.2 click 3
}
icon_colour() {
    local id x y
    read -r id x y <<<"$(icon_geometry)"
    import -window root -crop 20x30+"$x"+"$y" +repage -resize 1x1! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info: 2>/dev/null
}

# The popup menu: a visible window of the program, not its main window, taller than an icon.
menu_window() {
    local w info
    for w in $(xdotool search --onlyvisible --class 'quillon-control.exe' 2>/dev/null || true); do
        info=$(xwininfo -id "$w" 2>/dev/null) || continue
        grep -q '"Orvanta Quillon Control"' <<<"$info" && continue
        [ "$(awk '/Height:/ {print $2}' <<<"$info")" -gt 40 ] || continue
        [ "$(awk '/Width:/ {print $2}' <<<"$info")" -gt 40 ] || continue
        echo "$w"
        return 0
    done
    return 1
}

# The Windows panel keeps its log and the bot's output under the prefix's AppData\Local.
more_evidence() {
    local logs newest
    for logs in "$WINEPREFIX"/drive_c/users/*/AppData/Local/{*,*/*}/logs; do
        [ -d "$logs" ] || continue
        mkdir -p "$ARTIFACTS/wine-logs" && cp -r "$logs" "$ARTIFACTS/wine-logs/"
        # One folder per application folder, kept across scenarios: the newest is this one's.
        newest=$(ls -t "$logs"/*/panel.log 2>/dev/null | head -n 1)
        log "the panel's own log ($newest), last lines:"
        [ -z "$newest" ] || tail -n 12 "$newest" | sed 's/^/    /'
    done
}

bot_running_in() { [ -n "$(bots_in "$1" Bot.exe)" ]; }
browser_running_in() { [ -n "$(bots_in "$1" chromium.exe)" ]; }
nothing_running_in() { [ -z "$(bots_in "$1" Bot.exe)$(bots_in "$1" chromium.exe)" ]; }
kill_bots_in() { :; } # the wine server's end takes them all
# A window of Bot.exe on the screen, if any (the bot must run hidden).
bot_window_shown() { [ -n "$(xdotool search --onlyvisible --class 'Bot.exe' 2>/dev/null)" ]; }

# wine draws the window's small text without smoothing; the reader needs it larger than the
# Linux harness makes it (300 %) to tell a 0 from a 3, and reads some lines only at one size:
# both sizes are read.
read_window_text() {
    local file=$ARTIFACTS/ocr-$1.png scale
    import -window "$1" "$file.png" 2>/dev/null || return 1
    [ -z "${2:-}" ] || convert "$file.png" -crop "$2" +repage "$file.png"
    for scale in 300 400; do
        convert "$file.png" -resize "$scale%" "$file"
        tesseract "$file" - --psm 11 2>/dev/null
        tesseract "$file" - --psm 6 2>/dev/null
    done
    rm -f "$file.png"
}

# Waits for the icon; when it does not come, says what there was instead.
wait_for_icon() {
    wait_for 120 icon_embedded && return 0
    log "the tray host holds: $(xwininfo -root -tree | sed -n '/"panel": ("panel" "trayer")/,+4p' | tr -s ' ' | tr '\n' '|')"
    log "the panel is $(alive "$PANEL" && echo running || echo gone)"
    fail "the tray icon did not appear"
}
