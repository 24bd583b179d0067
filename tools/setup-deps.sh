#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: only
# missing packages are installed. Works as root, or through sudo otherwise.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libwxgtk3.2-dev libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev
  libcurl4-openssl-dev libssl-dev
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev libidn2-dev
  libsimdjson-dev rapidjson-dev
  nlohmann-json3-dev libsecret-1-dev libbrotli-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  brotli openssl ca-certificates
  gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb openbox imagemagick x11-utils xdotool wmctrl
  bubblewrap util-linux iproute2 procps
  nodejs
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64 wine googletest
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
