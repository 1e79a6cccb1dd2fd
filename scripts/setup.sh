#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the project need.
# As root it installs what is missing with apt-get; otherwise it prints the line to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libobjc-12-dev libplist-dev libpng-dev libcairo2-dev
  libcli11-dev nlohmann-json3-dev libedit-dev fonts-liberation
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 lld-14 llvm-14 libc++-14-dev dpkg-dev
)
if [ "${1:-}" = "--dev" ]; then
  packages+=(libclang-rt-14-dev valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
