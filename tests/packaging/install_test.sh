#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks the desktop integration it puts there.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
id=com.welo_electronic.ZumrelFirmwareLoader
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zumrel-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() {
    echo "install_test: $*" >&2
    status=1
}
for file in bin/zumrel-firmware-loader \
    share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg \
    lib/udev/rules.d/70-zumrel-teensy.rules; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/zumrel-firmware-loader" ] || fail "the app is not executable"

desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'MimeType=x-scheme-handler/zumrel;' "$desktop" || fail "no zumrel: scheme handler"
grep -qx 'Exec=zumrel-firmware-loader %u' "$desktop" || fail "Exec does not pass the URL"
grep -qx "Icon=$id" "$desktop" || fail "the icon is not the installed one"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "metainfo does not validate"
if command -v update-desktop-database >/dev/null; then
    grep -qx "x-scheme-handler/zumrel=$id.desktop;" "$prefix/share/applications/mimeinfo.cache" \
        || fail "the desktop database does not name the scheme's handler"
fi
exit "$status"
