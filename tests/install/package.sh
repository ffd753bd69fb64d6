#!/usr/bin/env bash
# The .deb that `make package` makes: unpacked with dpkg-deb, its program answers --version; it
# declares its section and dependencies (Qt from dpkg-shlibdeps, its platform plug-ins) and holds no stand-in bot.
set -euo pipefail
: "${QUILLON_BUILD_DIR:?}" "${QUILLON_VERSION:?}"
work=$(mktemp -d /tmp/quillon-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The same configuration as `make package`, built in a folder of its own.
cpack --config "$QUILLON_BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillon-control ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$QUILLON_VERSION" ] || fail "package version: $(field Version)"
[ "$(field Section)" = net ] || fail "section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends)
for needed in libqt6widgets6 libqt6core6 qt6-qpa-plugins; do
    grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/bin/quillon-control$' <<<"$contents" || fail "no /usr/bin/quillon-control"
grep -q '/Bot$' <<<"$contents" && fail "the stand-in bot is in the package"

dpkg-deb -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/quillon-control" --version)" = "quillon-control $QUILLON_VERSION" ] ||
    fail "the unpacked program's --version"
echo "package: ok ($(basename "$deb"))"
