#!/usr/bin/env bash
# Installs a package with dpkg itself into a scratch root whose package database holds the
# device's own packages, and prints what dpkg said:
#   dpkg_install.sh PACKAGE.deb SCRATCH [CPU_PACKAGE]
# CPU_PACKAGE is the virtual package of the device's CPU: cy+cpu.arm64 (the default) or cy+cpu.arm.
# Exits with dpkg's code.
set -u
deb=$1 root=$2 cpu=${3:-cy+cpu.arm64}
admin=$root/var/lib/dpkg
rm -rf "$root" && mkdir -p "$admin/updates" "$admin/info" "$admin/triggers"
for package in mobilesubstrate:0.9.5101 preferenceloader:2.2.4 com.a3tweaks.flipswitch:1.0.11 \
  applist:1.5.10 firmware:8.4 "$cpu:1.0"; do
  printf 'Package: %s\nStatus: install ok installed\nVersion: %s\nArchitecture: iphoneos-arm\nMaintainer: x\nDescription: x\n\n' \
    "${package%%:*}" "${package#*:}" >>"$admin/status"
done
dpkg --admindir="$admin" --add-architecture iphoneos-arm
dpkg --root="$root" --admindir="$admin" --force-not-root --force-script-chrootless -i "$deb" 2>&1
