#!/usr/bin/env bash
# Serves an X display over VNC on 127.0.0.1 only, behind a password: a new
# random one at each start, written to a file that only its owner can read.
#
#   bash scripts/serve-vnc.sh DISPLAY PASSWORD_FILE [AUTHORITY_FILE]
#
# AUTHORITY_FILE holds the X authority cookie of a display that admits only
# the clients that hold it (scripts/virtual-display.sh); x11vnc reads it
# from there (-auth).
#
# Runs x11vnc in the foreground until it gets a signal or the display ends;
# its output goes to standard output, where the line PORT=<n> names the port
# that it took (5900 or the next free one). The password is read from the
# file (x11vnc's -passwdfile), so it never shows on a command line, where
# every user of the machine could read it.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: bash scripts/serve-vnc.sh DISPLAY PASSWORD_FILE [AUTHORITY_FILE]" >&2
  exit 2
fi
display="$1"
password_file="$2"
authority=()
if [ $# -eq 3 ]; then
  authority=(-auth "$3")
fi

# A file left behind by an earlier run could have another mode: it goes,
# and the new one is made for its owner alone.
umask 077
rm -f "$password_file"
# The VNC password check takes eight characters: 62 choices each.
random="$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
printf '%s\n' "${random:0:8}" >"$password_file"

# 127.0.0.1 only: no IPv6 (-no6; -rfbportv6 -1 spares the seconds that
# x11vnc spends probing for an IPv6 port all the same).
exec x11vnc -display "$display" "${authority[@]}" -localhost -no6 -rfbportv6 -1 \
  -passwdfile "$password_file" -forever -shared
