#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the system.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
echo "run: built into ${BUILD_DIR:-$root/build}; the programs are not there yet"
