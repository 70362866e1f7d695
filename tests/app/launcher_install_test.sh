#!/bin/sh
# `cmake --install` lays out the launcher entry as the desktop's menu looks for it: the
# program, the desktop entry named after the window's application id, and the icon in every
# hicolor size from 16 to 512 px, each of its own size.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
id=com.kavelundar.velmora
test -x "$prefix/bin/velmora"
desktop-file-validate --no-hints "$prefix/share/applications/$id.desktop"
grep -qx "StartupWMClass=$id" "$prefix/share/applications/$id.desktop"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop"
for size in 16 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  test "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" || { echo "$icon: not ${size}x${size}" >&2; exit 1; }
done
echo "launcher entry installed as expected"
