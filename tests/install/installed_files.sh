#!/usr/bin/env bash
# `cmake --install` into a temporary prefix gives the program in bin, a valid launcher, the icon
# it names, valid AppStream metadata that points at the launcher, and nothing of the stand-in bot.
set -euo pipefail
: "${QUILLON_BUILD_DIR:?}" "${QUILLON_APP_ID:?}" "${QUILLON_VERSION:?}"
prefix=$(mktemp -d /tmp/quillon-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$QUILLON_BUILD_DIR" --prefix "$prefix" >/dev/null

program=$prefix/bin/quillon-control
desktop=$prefix/share/applications/$QUILLON_APP_ID.desktop
metainfo=$prefix/share/metainfo/$QUILLON_APP_ID.metainfo.xml
icon=$prefix/share/icons/hicolor/scalable/apps/$QUILLON_APP_ID.svg

[ -x "$program" ] || fail "no program in bin"
[ "$("$program" --version)" = "quillon-control $QUILLON_VERSION" ] || fail "the installed program's --version"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the launcher"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = quillon-control ] || fail "Exec is not the bare program: $(key Exec)"
[ "$(key Icon)" = "$QUILLON_APP_ID" ] || fail "Icon is not the application id: $(key Icon)"
# The launch's token: without it GNOME and KDE leave a window covered that the launcher brings up.
[ "$(key StartupNotify)" = true ] || fail "StartupNotify is not true"
[ -n "$(key Categories)" ] || fail "no Categories"
grep -q '^Exec=.*%' "$desktop" && fail "Exec holds a field code"
grep -q '<svg' "$icon" || fail "the icon the launcher names is not installed as SVG"

# validate-tree also checks that the metadata's launchable is the installed launcher.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli rejects the installed metadata"
grep -q "<id>$QUILLON_APP_ID</id>" "$metainfo" || fail "the metadata's id is not the application id"
grep -q "<release version=\"$QUILLON_VERSION\"" "$metainfo" ||
    fail "the metadata has no release for version $QUILLON_VERSION"

[ -z "$(find "$prefix" -name Bot)" ] || fail "the stand-in bot was installed"
echo "installed files: ok"
