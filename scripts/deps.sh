#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: quiet when everything is present; one apt-get update when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-multimedia-dev
  gstreamer1.0-plugins-good qt6-svg-dev qt6-image-formats-plugins
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev
  libxlsxwriter-dev libfreexl-dev libzip-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth libcpp-httplib-dev libxss-dev libx11-dev dbus-daemon
  fonts-nanum
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
