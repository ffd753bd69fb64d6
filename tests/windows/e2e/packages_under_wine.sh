#!/usr/bin/env bash
# The two downloads of a Windows user, in a fresh wine prefix with none of the build's DLL
# folders on the search path, so each must carry every DLL it needs:
#
# - the portable ZIP, unpacked into a bot's folder whose name holds a blank, an apostrophe and
#   letters outside ASCII: the bot's files stay as they were; the panel shows its icon; killed
#   (taskkill /f), it starts again at once; it starts the bot and shows its QR code; a mistake
#   on its command line is shown in a box;
# - the installer, run silently for another bot folder named in Cyrillic: the panel goes into
#   the user's programs folder and nothing into the bot's; the Start-menu shortcut starts it with
#   --folder, and the bot starts there (Autostrat=1); requests from the command line print where
#   they were called and show no box; a silent update over the running panel ends it and starts
#   it again with its bot; the installer carries its version information; the silent uninstaller
#   ends the running
#   panel, then leaves nothing of the panel (files, shortcut, start at login, registry) and
#   every file of the bot's as it was.
: "${QUILLON_WINDOWS_ZIP:?the portable ZIP}" "${QUILLON_WINDOWS_INSTALLER:?the installer}"
: "${QUILLON_WINE_PREFIX:?wine prefix for the scenarios}"
for package in "$QUILLON_WINDOWS_ZIP" "$QUILLON_WINDOWS_INSTALLER"; do
    [ -f "$package" ] || { echo "$package is missing: make windows-package" >&2; exit 1; }
done
# A prefix of its own, made anew: nothing installed by an earlier run is found.
export QUILLON_WINE_PREFIX="${QUILLON_WINE_PREFIX%/*}/wine-package-prefix" QUILLON_WINE_BARE=1
WINEPREFIX=$QUILLON_WINE_PREFIX wineserver -k >/dev/null 2>&1 || true
WINEPREFIX=$QUILLON_WINE_PREFIX wineserver -w >/dev/null 2>&1 || true
rm -rf "$QUILLON_WINE_PREFIX"
source "$(dirname "$0")/wine_harness.bash"

start_display
start_tray

# The wine user's folders, as Unix paths and as the Windows programs see them.
wine_run() { "$QUILLON_WINE_RUN" "$@"; }
home=$WINEPREFIX/drive_c/users/$(id -un)
windows_home="C:\\users\\$(id -un)"
[ -d "$home" ] || fail "wine made no user folder at $home"

# A bot's folder: the stand-in Bot.exe, a conf.ini and a file of the bot's own.
make_bot_folder() {
    mkdir -p "$1/session"
    cp "$QUILLON_WINDOWS_APP/Bot.exe" "$1/Bot.exe"
    printf '[quillon]\r\nAutostrat=%s\r\n' "$2" >"$1/conf.ini"
    printf 'the bot'"'"'s own data\n' >"$1/session/data.json"
}
# The bot's files and their hashes, those the panel or a package could overwrite or remove.
bot_files_digest() { (cd "$1" && sha256sum Bot.exe conf.ini session/data.json 2>&1); }
# This prefix's panels only: another wine session on the machine may run panels of its own.
panel_pids() {
    local pid
    for pid in $(pgrep -f 'quillon-control\.exe' || true); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
    done
    return 0
}
panel_running() { [ -n "$(panel_pids)" ]; }
no_panel_running() { [ -z "$(panel_pids)" ]; }

# --- The ZIP --------------------------------------------------------------------------------
listing=$(unzip -Z1 "$QUILLON_WINDOWS_ZIP")
for file in quillon-control.exe Qt6Core.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
    libstdc++-6.dll quillon-control-README.txt; do
    grep -qxF "$file" <<<"$listing" || fail "the ZIP has no $file"
done
# Nothing the program does not load: the control channel is a named pipe of its own, not Qt's.
! grep -qixF 'Qt6Network.dll' <<<"$listing" || fail "the ZIP ships Qt6Network.dll, which nothing loads"
! grep -qiE '(^|/)(bot\.exe|chromium\.exe|conf\.ini|readme\.txt)$' <<<"$listing" ||
    fail "the ZIP ships a file of the bot's: $(tr '\n' ' ' <<<"$listing")"
zip_size=$(stat -c %s "$QUILLON_WINDOWS_ZIP")
log "the ZIP: $zip_size bytes"
[ "$zip_size" -lt $((15 * 1024 * 1024)) ] || fail "the ZIP is $zip_size bytes, over 15 MB"

portable="$home/Bots/Quillon's bot été ботик"
make_bot_folder "$portable" 0
before=$(bot_files_digest "$portable")
unzip -o -q "$QUILLON_WINDOWS_ZIP" -d "$portable" # as Explorer would: replacing what is there
[ "$(bot_files_digest "$portable")" = "$before" ] || fail "unpacking the ZIP changed the bot's files"

start_panel "$portable"
wait_for_icon
shot zip-icon

# Killed, as a crash or Task Manager would: the next panel starts all the same.
wine_run taskkill /f /im quillon-control.exe >/dev/null 2>&1 || fail "taskkill did not end the panel"
wait_for 60 process_gone "$PANEL" || fail "taskkill /f left the panel running"
wait_for 60 icon_gone || fail "the killed panel's icon stayed"
start_panel "$portable"
wait_for_icon
alive "$PANEL" || fail "the panel did not start again after a kill"

choose_from_tray_menu s
wait_for 90 bot_running_in "$portable" || fail "tray Start did not start the bot beside the unpacked panel"
choose_from_tray_menu o
wait_for 30 window_visible || fail "Open did not show the window"
wait_for 60 test -s "$portable/qr.txt" || fail "the bot wrote no pairing code"
wait_for 60 screen_shows_code_of "$portable/qr.txt" ||
    fail "the QR code on screen does not decode to the bot's pairing text"
shot zip-qr
choose_from_tray_menu exit
wait_for 60 process_gone "$PANEL" || fail "Exit did not end the unpacked panel"
wait_for 60 nothing_running_in "$portable" || fail "Exit left the bot running"
[ "$(bot_files_digest "$portable")" = "$before" ] || fail "the unpacked panel changed the bot's files"

# A mistake on the command line from a script, its output redirected: printed there, no box,
# the usual exit code, and the panel does not start.
said=$("$QUILLON_WINE_RUN" "$portable/quillon-control.exe" --folder 'C:\no such folder\ботик' 2>&1) &&
    status=0 || status=$?
[ "$status" -eq 2 ] || fail "a mistake from a script ended with $status, not 2"
grep -q 'no such folder\\ботик" does not exist' <<<"$said" || fail "a mistake from a script printed: $said"
! box_shown || fail "a mistake from a script showed a box"
# The same started as Explorer starts it (start.exe: no standard streams, no console to write
# to): a box says it. Its exit code was seen above; start.exe does not wait for it.
"$QUILLON_WINE_RUN" start /unix "$portable/quillon-control.exe" --folder 'C:\no such folder\ботик' \
    >/dev/null 2>&1 || fail "start.exe could not start the panel"
wait_for 90 box_shown || fail "a mistake on the command line showed no box"
box=$(message_box)
wait_for 30 window_says "$box" "does not exist" || fail "the box does not say that the folder does not exist"
shot mistake-box
# Its OK button, centred at its foot (the box is not focused: no window manager here).
read -r x y <<<"$(window_origin "$box")"
read -r w h <<<"$(xwininfo -id "$box" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
xdotool mousemove $((x + w / 2)) $((y + h - 21)) click 1
wait_for 30 eval '! box_shown' || fail "the box did not close on OK"
wait_for 30 no_panel_running || fail "the mistaken panel did not end after its box"

# --- The installer --------------------------------------------------------------------------
# Properties > Details of the setup file: its version information (UTF-16 strings).
details=$(strings -el "$QUILLON_WINDOWS_INSTALLER")
for field in 'Orvanta Quillon Control' 'Copyright (C) ' 'ProductVersion' 'LegalCopyright'; do
    grep -qF "$field" <<<"$details" || fail "the installer's version information has no $field"
done
bot="$home/Bots/Бот Игоря"
windows_bot="$windows_home\\Bots\\Бот Игоря"
make_bot_folder "$bot" 1
before=$(bot_files_digest "$bot")
listed_before=$(cd "$bot" && find . | sort)
wine_run "$QUILLON_WINDOWS_INSTALLER" /S "/BOT=$windows_bot" >/dev/null 2>&1 ||
    fail "the silent installer failed"

programs="$home/AppData/Local/Programs/Quillon Control"
windows_programs="$windows_home\\AppData\\Local\\Programs\\Quillon Control"
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orvanta Quillon Control.lnk"
for file in quillon-control.exe Qt6Core.dll platforms/qwindows.dll Uninstall.exe; do
    [ -f "$programs/$file" ] || fail "the installer put no $file into $programs"
done
[ -f "$shortcut" ] || fail "the installer made no Start-menu shortcut"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orvanta.QuillonControl'
wine_run reg query "$uninstall_key" /v UninstallString 2>/dev/null | grep -qF 'Uninstall.exe' ||
    fail "the installer wrote no uninstall entry for the user"
[ "$(cd "$bot" && find . | sort)" = "$listed_before" ] || fail "the installer wrote into the bot's folder"

# The shortcut starts the panel for the bot's folder, which it has only from --folder.
wine_run start /unix "$shortcut" >/dev/null 2>&1 || fail "the Start-menu shortcut did not start"
wait_for 90 panel_running || fail "no panel runs after the shortcut"
wait_for_icon
wait_for 90 bot_running_in "$bot" || fail "the installed panel did not start the bot in $bot"
shot installed-running
# Requests from the command line, as a script runs them: a succeeding one says nothing and leaves
# no box to wait on; --status prints where it was called.
for request in --show --stop; do
    wine_run "$programs/quillon-control.exe" $request >"$ARTIFACTS/request.out" 2>&1 ||
        fail "$request ended with $?"
    [ ! -s "$ARTIFACTS/request.out" ] || fail "$request said: $(cat "$ARTIFACTS/request.out")"
    ! box_shown || fail "$request left a box"
done
wait_for 60 nothing_running_in "$bot" || fail "--stop left the bot running"
status=$(wine_run "$programs/quillon-control.exe" --status 2>&1) || fail "--status ended with $?"
grep -q '^state: stopped' <<<"$status" || fail "--status printed: $status"
! box_shown || fail "--status showed a box"
wine_run "$programs/quillon-control.exe" --start >/dev/null 2>&1 || fail "--start failed"
wait_for 90 bot_running_in "$bot" || fail "--start did not start the bot"

# A silent update over the running panel: it ends for the files to be replaced, then comes
# back and starts its bot again.
old_panel=$(panel_pids)
wine_run "$QUILLON_WINDOWS_INSTALLER" /S "/BOT=$windows_bot" >/dev/null 2>&1 ||
    fail "the silent update failed"
wait_for 90 process_gone "$old_panel" || fail "the update left the old panel running"
wait_for 90 panel_running || fail "the silent update did not start the panel again"
wait_for 90 bot_running_in "$bot" || fail "the panel started again did not start its bot again"
wait_for_icon
shot updated-running

# Start at login, as the panel's menu writes it.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine_run reg add "$run_key" /v com.orvanta.QuillonControl /f \
    /d "\"$windows_programs\\quillon-control.exe\" --folder \"$windows_bot\"" >/dev/null 2>&1 ||
    fail "could not write the start-at-login value"

# The uninstaller runs a copy of itself and returns at once: what it leaves is waited for.
wine_run "$programs/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstaller failed"
wait_for 120 test ! -e "$programs" || fail "the uninstaller left $(cd "$programs" && find . | tr '\n' ' ')"
wait_for 90 no_panel_running || fail "the uninstaller left the panel running"
wait_for 60 nothing_running_in "$bot" || fail "the panel's end left the bot running"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu shortcut"
! wine_run reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its uninstall entry"
! wine_run reg query "$run_key" /v com.orvanta.QuillonControl >/dev/null 2>&1 ||
    fail "the uninstaller left the start-at-login value"
! wine_run reg query 'HKCU\Software\Orvanta' >/dev/null 2>&1 || fail "the uninstaller left HKCU\\Software\\Orvanta"
[ "$(bot_files_digest "$bot")" = "$before" ] || fail "install and uninstall changed the bot's files"
