#!/usr/bin/env bash
# A fault planted in a copy of the package, played as a developer meets it on a phone: the
# extension's settings-changed callback starts with a breakpoint (brk #1), so the first change of
# the settings crashes SpringBoard with EXC_BREAKPOINT; the substrate's handler catches it and
# starts SpringBoard again in safe mode, with no extension loaded and "Safe Mode" in the status
# bar. A respring loads the extension again, as on a phone.
#
# usage: scripts/safe-mode-example.sh [BUILD [OUT]]
#   BUILD: the build folder (default ./build), after make package; OUT: a folder that keeps the
#   picture of the safe-mode screen, safe-mode.png
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
package=("$build"/ferrowick_*_iphoneos-arm.deb)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="${2:-$work}"

# The copy, unpacked as dpkg-deb lays it out, with the callback's first instruction in the arm64
# slice replaced (the device runs that slice). In the slice's __TEXT, which starts the slice, an
# address is its offset from the slice's start.
dpkg-deb -R "${package[0]}" "$work/package"
library="$work/package/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"
slice=$(llvm-objdump-14 --macho --universal-headers "$library" |
  awk '/^architecture/ { arch = $2 } arch == "arm64" && $1 == "offset" { print $2 }')
address=$(llvm-nm-14 -arch arm64 "$library" | awk '$3 == "_prefsChanged" { print $1 }')
offset=$(( ${slice:-0} + 16#$address ))
printf '\x20\x00\x20\xd4' | dd of="$library" bs=1 seek="$offset" conv=notrunc status=none
# Signed again, as the phone's kernel would otherwise kill SpringBoard for the changed page.
"$build/bin/ferrowick-sign" --identifier com.quorvale.ferrowick "$library" "$library.signed"
mv "$library.signed" "$library"
dpkg-deb --root-owner-group -b "$work/package" "$work/faulty.deb" >/dev/null

"$build/bin/ferrowick-sim" run --build phone --out "$out" - <<SCENARIO
package install $work/faulty.deb
prefs set enable true
expect safe-mode
render safe-mode.png
switcher show
expect buttons none
respring
expect safe-mode off
SCENARIO
