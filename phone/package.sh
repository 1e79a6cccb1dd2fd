#!/bin/sh
# Lays the phone build out as the device holds it and packs it with dpkg-deb (gzip, owned by
# root): package.sh DEB STAGING CONTROL DYLIB FILTER EXECUTABLE INFO PANE ARTWORK_DIR
set -eu
deb=$1 staging=$2 control=$3 dylib=$4 filter=$5 executable=$6 info=$7 pane=$8 artwork=$9

rm -rf "$staging"
libraries="$staging/Library/MobileSubstrate/DynamicLibraries"
bundle="$staging/Library/Switches/Ferrowick.bundle"
panes="$staging/Library/PreferenceLoader/Preferences"
springboard="$staging/System/Library/CoreServices/SpringBoard.app"
install -d -m 0755 "$staging/DEBIAN" "$libraries" "$bundle" "$panes" "$springboard"
install -m 0644 "$control" "$staging/DEBIAN/control"
install -m 0755 "$dylib" "$libraries/Ferrowick.dylib"
install -m 0644 "$filter" "$libraries/Ferrowick.plist"
install -m 0755 "$executable" "$bundle/Ferrowick"
install -m 0644 "$info" "$bundle/Info.plist"
install -m 0644 "$pane" "$panes/Ferrowick.plist"
for image in Kill-Badge Kill-Left Kill-Right Legacy-Kill-Badge Legacy-Kill-Left Legacy-Kill-Right; do
  install -m 0644 "$artwork/$image.png" "$springboard/$image.png"
done
dpkg-deb --root-owner-group -Zgzip --build "$staging" "$deb" >/dev/null
