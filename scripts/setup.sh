#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the project need.
# As root it installs what is missing with apt-get; otherwise it prints the line to run.
#   scripts/setup.sh          everything `make test` needs
#   scripts/setup.sh --demo   only what the simulator needs (`make demo`)
#   scripts/setup.sh --dev    also the tools of the reliability runs
set -euo pipefail

mode="${1:-}"
packages=(
  build-essential cmake pkg-config
  libplist-dev libpng-dev libcairo2-dev
  libcli11-dev nlohmann-json3-dev libedit-dev libcpp-httplib-dev fonts-liberation
)
# The phone build's package, unpacked into a device root as dpkg would.
packages+=(libarchive-dev)
if [ "$mode" != "--demo" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libunicorn-dev libffi-dev clang-14 lld-14 llvm-14 libc++-14-dev dpkg-dev
    clang-format)
  # The package tests write hostile packages with every compressor dpkg-deb reads, and hold each
  # to dpkg itself.
  packages+=(dpkg zstd xz-utils bzip2)
  # The phone build's signer and loader hash with OpenSSL; its loader check is a Python program.
  packages+=(libssl-dev python3)
  # The armv7 slice: the old linker of lld-13 links it (lld-14's has no working armv7 back end).
  packages+=(lld-13)
  # The browser test drives Debian's chromium from Node; Debian's nodejs comes without npm.
  packages+=(chromium nodejs fonts-dejavu-core)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
if [ "$mode" = "--dev" ]; then
  packages+=(libclang-rt-14-dev valgrind)
fi

# The Objective-C runtime's headers come with one GCC version, and must be those of the compiler
# that CMake will use: $CXX, else c++. clang names the GCC installation it takes its headers from.
gcc_major() {
  local compiler="${CXX:-c++}"
  command -v "$compiler" >/dev/null 2>&1 || return 1
  if "$compiler" --version 2>/dev/null | grep -qi clang; then
    "$compiler" -v 2>&1 | sed -n 's|^Selected GCC installation: .*/\([0-9][0-9]*\)$|\1|p'
  else
    "$compiler" -dumpversion | cut -d. -f1
  fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing_packages() {
  missing=()
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
}

# Without a compiler yet, the runtime follows the GCC that build-essential brings.
objc_package() {
  local major
  major="$(gcc_major || true)"
  if [ -n "$major" ]; then echo "libobjc-$major-dev"; else echo "gobjc"; fi
}

packages+=("$(objc_package)")
missing_packages
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    sudo=""
    command -v sudo >/dev/null 2>&1 && sudo="sudo "
    echo "Missing packages. Install them with:" >&2
    echo "  ${sudo}apt-get update && ${sudo}apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# playwright-core for the browser test, at the version package-lock.json pins.
project="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$mode" != "--demo" ] && [ ! -d "$project/node_modules/playwright-core" ]; then
  (cd "$project" && npm ci --no-audit --no-fund --loglevel=error)
fi
