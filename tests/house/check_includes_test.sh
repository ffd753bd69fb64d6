#!/usr/bin/env bash
# The include check passes on the tree as it is, and fails on each kind of climb: planted one at
# a time into a copy of the sources, each must be reported with its file.
set -euo pipefail
source_root=$1
check="$source_root/scripts/check-includes"

bash "$check" "$source_root" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# file to plant the include in | the include | why it is a climb
climbs=(
    "src/client/bot_service.cpp|core/bot_supervisor.h|client reaches up to core"
    "src/base/text_format.cpp|platform/regular_file.h|the ground reaches up"
    "src/platform/regular_file.cpp|bot/contract.h|platform reaches up to bot"
    "src/http/http_address.cpp|base/message_box.h|http is beside base, and Qt-free"
    "src/core/panel_settings.cpp|gui/main_window.h|core reaches up to the widgets"
    "src/gui/qr_view.h|app/application.h|gui reaches up to the application"
    "src/launch/control_server.cpp|gui/main_window.h|what runs before any window reaches the widgets"
    "src/launch/command_line.cpp|app/application.h|the start-up reaches up to the application"
    "src/gui/main_window.cpp|launch/control_message.h|the widgets reach beside them, into the start-up"
    "src/main.cpp|core/bot_supervisor.h|main.cpp only starts the app"
    "botsim/knobs.cpp|bot/file_text.h|the stand-in bot shares only the contract"
)
failures=0
for row in "${climbs[@]}"; do
    IFS='|' read -r file included why <<<"$row"
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree/scripts"
    cp -r "$source_root/src" "$source_root/botsim" "$scratch/tree/"
    cp "$check" "$scratch/tree/scripts/"
    printf '#include "%s"\n' "$included" >>"$scratch/tree/$file"
    if output=$(bash "$scratch/tree/scripts/check-includes" "$scratch/tree" 2>&1); then
        echo "not caught: $file including $included ($why)"
        failures=$((failures + 1))
    elif [[ $output != *"$file:"*"$included"* ]]; then
        echo "caught, but the report does not name $file and $included: $output"
        failures=$((failures + 1))
    fi
done
((failures == 0))
