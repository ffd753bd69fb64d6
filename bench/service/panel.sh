# Sourced by the service benchmarks (liveness, soak) inside their private PID and network
# namespace: a folder with the stand-in bot as its Bot, the real panel working there, and the
# few words the benchmarks say to them. The panel and the bot are found by path and pid alone:
# the namespace holds nothing else.
#   panel_folder DIR BUILD [conf.ini LINES...]   the folder, the bot and the panel's settings
#   panel_start DIR                             starts the panel there (offscreen); sets $panel_pid
#   panel_state / panel_sent                    the panel's state and message count (--status --json)
#   wait_state SECONDS STATE...                 waits for one of the states; prints which
#   bot_post PATH [BODY]                        POST to the bot's service; prints the status code
#   bot_pid                                     the running Bot's pid (empty when none)
#   now                                         seconds since the epoch, with microseconds

now() { printf '%s\n' "$EPOCHREALTIME"; }

# The namespace's own runtime, data and config folders, so that nothing of the machine's
# desktop (its bus, its notifications, its logs) is reached.
panel_environment() {
    local home=$1
    mkdir -p -m 700 "$home/runtime"
    mkdir -p "$home/data" "$home/config"
    export XDG_RUNTIME_DIR=$home/runtime XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
    export QT_QPA_PLATFORM=offscreen
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

panel_folder() {
    local dir=$1 build=$2
    shift 2
    mkdir -p "$dir"
    cp "$build/botsim/Bot" "$dir/Bot"
    { echo '[quillon]'; printf '%s\n' "$@"; } >"$dir/conf.ini"
    panel_program=$build/quillon-control
    panel_dir=$dir
}

panel_start() {
    (cd "$1" && exec "$panel_program" --folder "$1" >>"$1/../panel-output.txt" 2>&1) &
    panel_pid=$!
}

panel_json() { "$panel_program" --status --json 2>/dev/null; }
panel_state() { panel_json | sed -n 's/.*"state":"\([^"]*\)".*/\1/p'; }
panel_sent() { panel_json | sed -n 's/.*"sent":\([0-9]*\).*/\1/p'; }

wait_state() {
    local deadline state
    deadline=$(awk -v n="$(now)" -v s="$1" 'BEGIN { printf "%.0f", n + s }')
    shift
    while :; do
        state=$(panel_state)
        for want in "$@"; do
            [ "$state" != "$want" ] || { echo "$state"; return 0; }
        done
        [ "${EPOCHREALTIME%.*}" -lt "$deadline" ] || { echo "${state:-none}"; return 1; }
        sleep 0.1
    done
}

bot_post() {
    curl -s -o /dev/null -w '%{http_code}' --max-time 5 -X POST \
        -H 'Content-Type: application/json' --data "${2:-}" "http://127.0.0.1:3033$1" || true
}

bot_pid() { pgrep -x Bot | head -n 1; }

# The panel log's folder is named after the bot folder and a hash of its path: the only one.
panel_log() { ls "$XDG_DATA_HOME"/quillon-control/logs/*/panel.log 2>/dev/null | head -n 1; }
