#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the programs and the tests
# need. Idempotent: packages already present are not touched, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcaf-dev
  qtbase5-dev libqt5svg5-dev
  libspdlog-dev libfmt-dev
  libssl-dev libfido2-dev
  googletest libgtest-dev libgmock-dev
  libx11-dev
  xvfb xdotool xclip x11-apps imagemagick x11vnc
  oathtool
  nlohmann-json3-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
