#!/usr/bin/env bash
# The close of the Windows panel that is not the user's: with Autostrat=1 in conf.ini the bot
# starts at load, and the Windows session ending (wine ends it as Windows does: the query and
# the end sent to every top-level window) stops the bot before the panel goes.
source "$(dirname "$0")/wine_harness.bash"

start_display
start_tray
app="$WORK/Orvanta's Quillon Control"
make_app_folder "$app" $'[quillon]\nAutostrat=1'
export BOTSIM_PAIR_AFTER=never BOTSIM_QR_ROTATE=0

start_panel "$app"
wait_for_icon
wait_for 90 bot_running_in "$app" || fail "Autostrat=1 did not start Bot.exe at load"
wait_for 30 browser_running_in "$app" || fail "Bot.exe did not start its chromium.exe"
shot autostarted

# wineboot's trace says what each window answered to the query and the end.
WINEDEBUG=+wineboot "$QUILLON_WINE_RUN" wineboot --end-session >"$ARTIFACTS/wineboot.log" 2>&1 ||
    fail "wineboot --end-session failed ($?): a window refused the session's end (see wineboot.log)"
wait_for 60 process_gone "$PANEL" || fail "the session's end did not end the panel"
nothing_running_in "$app" || fail "the session's end left Bot.exe or chromium.exe running"
