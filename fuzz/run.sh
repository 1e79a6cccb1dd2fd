#!/bin/sh
# Runs each fuzz target for FUZZ_SECONDS (default 60) over its seed corpus. New inputs go into a
# working corpus in the build folder, never into the committed seeds; a crash, a hang of more
# than FUZZ_TIMEOUT seconds, a leak or any sanitizer report stops the run, keeps the input in
# <build>/fuzz-artifacts/ and fails.
#   fuzz/run.sh BUILD_DIR [TARGET...]
set -eu
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-10}
targets=${*:-fuzz-settings-switcher fuzz-settings-slider fuzz-organiser fuzz-scenario fuzz-scenario-builds fuzz-macho fuzz-package fuzz-http}
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Full stacks, so that the suppressions' runtime functions are on them (libobjc has no frame
# pointers).
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# The shipped Mach-O files of the same build, in a folder of their own.
macho_seeds() {
  mkdir -p "$build/fuzz-seeds/macho"
  cp "$build/phone/Ferrowick.dylib" "$build/fuzz-seeds/macho/Ferrowick.dylib"
  cp "$build/phone/Ferrowick.bundle/Ferrowick" "$build/fuzz-seeds/macho/Ferrowick"
  echo "$build/fuzz-seeds/macho"
}

# The package of the same build, and the same tree packed uncompressed, whose tar a mutation
# reaches without breaking a checksum first.
package_seeds() {
  mkdir -p "$build/fuzz-seeds/package"
  cp "$build"/ferrowick_*_iphoneos-arm.deb "$build/fuzz-seeds/package/"
  dpkg-deb --root-owner-group -Znone --build "$build/phone/package" "$build/fuzz-seeds/package/uncompressed.deb" >/dev/null
  echo "$build/fuzz-seeds/package"
}

seeds_of() {
  case "$1" in
    fuzz-settings-*) echo "$here/corpus/settings" ;;
    fuzz-organiser) echo "$here/corpus/organiser" ;;
    fuzz-scenario) echo "$here/corpus/scenario $here/../examples" ;;
    fuzz-scenario-builds) echo "$here/corpus/scenario $here/../examples $here/../tests/cpu/scenarios" ;;
    fuzz-macho) macho_seeds ;;
    fuzz-package) echo "$here/corpus/package $(package_seeds)" ;;
    fuzz-http) echo "$here/corpus/http" ;;
    *) echo "fuzz/run.sh: no fuzz target $1" >&2; exit 2 ;;
  esac
}

for target in $targets; do
  seeds=$(seeds_of "$target")
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds}s"
  # shellcheck disable=SC2086 # the seed folders are separate arguments
  "$build/bin/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" $seeds 2>"$build/fuzz-$target.log" ||
    { tail -n 60 "$build/fuzz-$target.log"; echo "FAILED $target (log: $build/fuzz-$target.log)"; exit 1; }
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|Done" "$build/fuzz-$target.log" | tr '\n' ' '
  echo
done
echo "fuzz: no crash, hang, leak or sanitizer report"
