#!/usr/bin/env bash
# Runs a virtual X display (Xvfb) that admits only the clients that hold
# its X authority cookie: a new random one at each start, written to a file
# that only its owner can read.
#
#   bash scripts/virtual-display.sh AUTHORITY_FILE
#
# Runs Xvfb in the foreground until it gets a signal; it picks a free display
# number and writes it on a line of standard output. A client of the display
# gets the cookie through XAUTHORITY=AUTHORITY_FILE (x11vnc: -auth). The
# cookie never shows on a command line, where every user of the machine
# could read it: it goes from /dev/urandom to xauth's standard input.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bash scripts/virtual-display.sh AUTHORITY_FILE" >&2
  exit 2
fi
authority_file="$1"

# A file left behind by an earlier run could have another mode or an older
# cookie: it goes, and the new one is made for its owner alone. The lock
# files of xauth (FILE-c, FILE-l) go too: an xauth killed while it wrote
# leaves them behind, and the next one would wait for them to go, give up,
# and the display would not start. Xvfb keeps the caller's umask for its
# own files.
caller_umask="$(umask)"
umask 077
rm -f "$authority_file" "$authority_file-c" "$authority_file-l"
: >"$authority_file"

# The display number is known only once Xvfb runs, and Xvfb reads the
# cookie at its start: the entry is for any display (family "wild", no
# number; xauth lists it as "#ffff##:"). Only the clients given this file
# use it. In xauth's numeric form, in hex: the family, then the address,
# the display number, the protocol name (MIT-MAGIC-COOKIE-1) and the cookie
# (16 random bytes), each after its length.
{
  printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 '
  od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
  printf '\n'
} | xauth -q -f "$authority_file" nmerge -
umask "$caller_umask"

# Without a cookie to load, Xvfb would admit every local client: it starts
# only over a file that holds one.
if ! xauth -f "$authority_file" list 2>/dev/null | grep -Eq ' MIT-MAGIC-COOKIE-1 +[0-9a-f]{32}$'; then
  echo "virtual-display: no cookie in $authority_file; the display does not start" >&2
  exit 1
fi

# -nolisten tcp: local clients only (the Unix socket). -noreset: the server
# reads the cookie once, at its start, and does not read the file again when
# its last client leaves; the file going meanwhile changes nothing.
exec Xvfb -displayfd 1 -auth "$authority_file" -nolisten tcp -noreset \
  -screen 0 800x600x24
