#!/bin/sh
# Installs the Debian packages OrbWeave needs to build, test and run, when any is
# missing. Idempotent and quiet: with everything present it only asks dpkg.
set -e
PACKAGES="build-essential cmake libsqlite3-dev libsystemd-dev libcivetweb-dev libsodium-dev ninja-build pkg-config clang libclang-rt-14-dev \
libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core \
libasio-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev \
xvfb xauth x11-utils xdotool imagemagick socat openbox python3"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
echo "setup: done"
