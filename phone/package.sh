#!/bin/sh
# Lays the phone build out as the device holds it, with the maintainer script beside this one,
# and packs it with dpkg-deb (gzip, owned by root):
# package.sh DEB STAGING CONTROL DYLIB FILTER EXECUTABLE INFO PANE ARTWORK_DIR
set -eu
deb=$1 staging=$2 control=$3 dylib=$4 filter=$5 executable=$6 info=$7 pane=$8 artwork=$9

rm -rf "$staging"
libraries="$staging/Library/MobileSubstrate/DynamicLibraries"
bundle="$staging/Library/Switches/Ferrowick.bundle"
panes="$staging/Library/PreferenceLoader/Preferences"
springboard="$staging/System/Library/CoreServices/SpringBoard.app"
install -d -m 0755 "$staging/DEBIAN" "$libraries" "$bundle" "$panes" "$springboard"
install -m 0755 "$dylib" "$libraries/Ferrowick.dylib"
install -m 0644 "$filter" "$libraries/Ferrowick.plist"
install -m 0755 "$executable" "$bundle/Ferrowick"
install -m 0644 "$info" "$bundle/Info.plist"
for glyph in glyph glyph@2x glyph@3x; do
  install -m 0644 "$artwork/Ferrowick.bundle/$glyph.png" "$bundle/$glyph.png"
done
install -m 0644 "$pane" "$panes/Ferrowick.plist"
for image in Kill-Badge Kill-Left Kill-Right Legacy-Kill-Badge Legacy-Kill-Left Legacy-Kill-Right; do
  install -m 0644 "$artwork/$image.png" "$springboard/$image.png"
done

# Installed-Size in KiB, counted as dpkg counts it: each file rounded up to a whole KiB, each
# folder one KiB; written after the Section field.
installed_size=$(find "$staging" -mindepth 1 -path "$staging/DEBIAN" -prune -o \
  \( -type f -printf '%s\n' -o -type d -printf 'folder\n' \) |
  awk '$1 == "folder" { kib += 1; next } { kib += int(($1 + 1023) / 1024) } END { print kib }')
awk -v size="$installed_size" '{ print } /^Section:/ { print "Installed-Size: " size }' \
  "$control" >"$staging/DEBIAN/control"
chmod 0644 "$staging/DEBIAN/control"
install -m 0755 "$(dirname "$0")/postinst" "$staging/DEBIAN/postinst"
dpkg-deb --root-owner-group -Zgzip --build "$staging" "$deb" >/dev/null
