#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing:
#
#   scripts/install-deps.sh run    what the programs need to build and run
#   scripts/install-deps.sh test   that, and what the tests need on top
#                                  (the default)
#
# Idempotent: packages already present are not touched, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

# Building and running velkaris, libQV_Manager.so, TrivondM7, qvkey,
# velkaris-sc and wmclose, and what run.sh uses around them: a virtual
# display and its cookie, finding and closing the window, its screenshot,
# VNC.
run_packages=(
  build-essential cmake pkg-config
  libcaf-dev
  qtbase5-dev libqt5svg5-dev
  libspdlog-dev libfmt-dev
  libssl-dev libfido2-dev
  nlohmann-json3-dev
  libx11-dev
  xvfb xauth xdotool imagemagick x11vnc
)
# The tests on top: GoogleTest, the clipboard and the reference codes of the
# end-to-end tests, and clang with its sanitizer runtime for the sanitizer
# and fuzzing trees.
test_packages=(
  googletest libgtest-dev libgmock-dev
  xclip x11-apps
  oathtool
  clang libclang-rt-14-dev
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [run|test]" >&2
    exit 2
    ;;
esac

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
