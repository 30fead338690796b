#!/usr/bin/env bash
# Runs the whole system: installs what is missing, builds the programs that
# it runs, provisions a demo simulated key when there is none, installs and
# starts the key service velkaris through the service stand-in, and starts
# the desktop program TrivondM7 on $DISPLAY, or on a virtual display (Xvfb)
# when there is none, which admits only the holders of its cookie; --vnc
# shares that display over VNC on 127.0.0.1, behind a password.
# Ctrl-C, or closing the window, ends TrivondM7 as its window's close button
# does (it ends its actors in order), then stops the service. Running it
# again keeps the key and the installed service.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bash scripts/run.sh [--hw] [--vnc]

  --hw    a new demo key checks the PIN itself (hardware mode); without it
          the service keeps the PIN's digest on the key (software mode). A key
          that exists is kept as it is.
  --vnc   without a display: serve the virtual display over VNC on 127.0.0.1
          (x11vnc), behind a new password for each run, written to
          build/run/vnc-password, so that a VNC viewer can use the window

Environment: QV_KEY_STATE (the simulated key's state file), TRIVOND_PLATFORM_ROOT
(the service stand-ins' state), BUILD_DIR (default: build/).

Exit status: 0 when TrivondM7 ended in order, its window closed or Ctrl-C
given; non-zero when it ended otherwise (its display gone, a crash) or the
run could not start it; 1 at once, changing nothing, while another run uses
the same build tree or the same platform root.
EOF
}

hardware=0
vnc=0
for arg in "$@"; do
  case "$arg" in
    --hw) hardware=1 ;;
    --vnc) vnc=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bin="$build/bin"
run_dir="$build/run"
service=KorvaneVelkaris
platform_root="${TRIVOND_PLATFORM_ROOT:-${XDG_STATE_HOME:-$HOME/.local/state}/trivond/platform}"
service_log="$platform_root/scm/korvanevelkaris/output.log"
window_title='^Trivond Authenticator'

# After the terminal has gone, nothing can be written to it: the stop goes
# on all the same.
say() {
  echo "run: $*" 2>/dev/null || true
}

sc() {
  "$bin/velkaris-sc" "$@"
}

# Starts a program in the background, in a session of its own: Ctrl-C and
# the terminal closing are the script's to handle, so TrivondM7 ends only
# through its window (the script closes it), and its display lives until
# then (an X server ends on SIGINT or SIGHUP).
in_background() {
  setsid "$@" {tree_lock}>&- {root_lock}>&- &
}

port_open() {
  (exec 3<>/dev/tcp/127.0.0.1/12900) 2>/dev/null
}

# --- One run at a time ------------------------------------------------------------
# A second run in the same build tree would build over the first one's
# programs and take its files in build/run; one with the same platform root
# would stop and replace its service. Both locks are taken before anything
# is built or started, and a run that finds one taken ends at once, before
# it has set up the end that stops the service: the first run goes on
# untouched. The locks go with this shell, however it ends: the programs
# that it starts and that may outlive it (the display, the window, the
# service, daemons that an installation starts) do not hold them.
mkdir -p "$run_dir" "$platform_root"
take_lock() {
  local fd="$1" file="$2" what="$3" holder
  if ! flock -n "$fd"; then
    holder="$(cat "$file" 2>/dev/null)" || true
    echo "run: another run${holder:+ (process $holder)} uses $what; it goes on as it was." >&2
    echo "run: end that one first (Ctrl-C in its terminal, or close its window)." >&2
    exit 1
  fi
  echo "$$" >"$file"
}
exec {tree_lock}<>"$run_dir/lock" {root_lock}<>"$platform_root/run.lock"
take_lock "$tree_lock" "$run_dir/lock" "the build tree $build"
take_lock "$root_lock" "$platform_root/run.lock" "the platform root $platform_root"
unlocked() {
  "$@" {tree_lock}>&- {root_lock}>&-
}

say "checking the Debian packages"
unlocked "$root/scripts/install-deps.sh" run
# Only what this command runs: the two programs, the library that the
# service loads by name, the key's admin tool, the service control tool and
# the close button of a window manager.
unlocked "$root/scripts/build.sh" run_programs

# --- The simulated key ---------------------------------------------------------
if status="$("$bin/qvkey" status 2>&1)"; then
  key_file="$(echo "$status" | sed -n 's/^state file: *//p')"
  mode="$(echo "$status" | sed -n 's/^mode: *//p')"
  say "the simulated key in $key_file is kept ($mode mode)"
  if [ "$hardware" -eq 1 ] && [ "$mode" != hardware ]; then
    say "--hw changed nothing: it chooses the mode of a new demo key only, and"
    say "this key stays in software mode. For a hardware-mode key, replace this"
    say "one (its records, policy and PIN go with it), then run again:"
    say "  $bin/qvkey demo --hw"
  fi
elif [[ "$status" == *"no simulated key"* ]]; then
  if [ "$hardware" -eq 1 ]; then
    "$bin/qvkey" demo --hw
  else
    "$bin/qvkey" demo
  fi
  status="$("$bin/qvkey" status)"
else
  echo "$status" >&2
  exit 1
fi
# A policy without a PIN shows no codes until one is set.
if echo "$status" | grep -q '^policy record: *present' \
   && echo "$status" | grep -q '^PIN: *none'; then
  say "the key has no PIN yet: in the window choose Token > Set PIN and set one"
  say "that its policy allows; the codes show once it is set. The policy's rules:"
  "$bin/qvkey" policy show 2>/dev/null | sed -n 's/^\(min\|max\) /run:   &/p' || true
fi

# --- The service -----------------------------------------------------------------
installed="$(sc query "$service" 2>/dev/null || true)"
image="$(echo "$installed" | sed -n 's/^ *BINARY_PATH_NAME *: *"\{0,1\}\([^"]*\)"\{0,1\}$/\1/p')"
if [ -n "$image" ] && [ "$image" != "$bin/velkaris" ]; then
  say "the service is installed from $image; installing this build's instead"
  "$bin/velkaris" -UnregServer
elif echo "$installed" | grep -q '^ *STATE *: *4 '; then
  # It serves with an earlier build or another key: it stops in order and
  # starts again with this run's.
  say "stopping the service that an earlier run left running"
  sc stop "$service" >/dev/null
fi
if port_open; then
  echo "run: 127.0.0.1:12900 is in use by another program; stop it first" >&2
  exit 1
fi

desktop_pid=""
xvfb_pid=""
vnc_pid=""
authority_file=""
# 1 once TrivondM7 has ended in order, 0 once it has ended otherwise.
desktop_in_order=""
interrupted=0

# Asks each window of TrivondM7 to close, as a window manager's close button
# does: a dialog first, since a modal one keeps the main window from closing.
close_windows() {
  local windows main others w
  windows="$(xdotool search --all --onlyvisible --pid "$desktop_pid" --name . 2>/dev/null)" || true
  main="$(xdotool search --all --onlyvisible --pid "$desktop_pid" --name "$window_title" 2>/dev/null)" || true
  others="$(comm -23 <(echo "$windows" | sort) <(echo "$main" | sort))"
  for w in $others; do
    "$bin/wmclose" "$w" 2>/dev/null || true
  done
  [ -z "$others" ] || sleep 0.5
  [ -n "$main" ] || return 1
  for w in $main; do
    "$bin/wmclose" "$w" 2>/dev/null || return 1
  done
}

# The program ends once its actors have ended, or gave up after 10 s.
wait_desktop() {
  local limit="$1"
  for _ in $(seq $((limit * 10))); do
    kill -0 "$desktop_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# "clean..." is the last line of an orderly end, before the actors' wait.
report_desktop_end() {
  local code="$1"
  if [ "$code" -eq 0 ] && grep -qx 'clean\.\.\.' "$desktop_log" 2>/dev/null; then
    desktop_in_order=1
    say "TrivondM7 ended in order"
  else
    desktop_in_order=0
    say "TrivondM7 ended with status $code; its output: $desktop_log"
    if [ -n "$xvfb_pid" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
      say "its virtual display $DISPLAY had ended; see $run_dir/Xvfb.log"
    fi
  fi
}

stop_desktop() {
  if kill -0 "$desktop_pid" 2>/dev/null && ! { close_windows && wait_desktop 20; }; then
    say "TrivondM7 did not end in order; ending it with SIGTERM"
    kill -TERM "$desktop_pid" 2>/dev/null || true
  fi
  local code=0
  wait "$desktop_pid" 2>/dev/null || code=$?
  desktop_pid=""
  report_desktop_end "$code"
}

stop_all() {
  # A second Ctrl-C, or the terminal closing, must not cut the orderly end
  # short; the commands below inherit that too.
  trap '' INT HUP TERM
  trap - EXIT
  if [ -n "$desktop_pid" ]; then
    say "closing the window of TrivondM7"
    stop_desktop
  fi
  say "stopping the service $service"
  sc stop "$service" >/dev/null 2>&1 || true
  if sc query "$service" 2>/dev/null | grep -q '^ *STATE *: *1 '; then
    say "the service $service stopped"
  else
    say "the service $service did not stop: $bin/velkaris-sc query $service"
  fi
  local pid
  for pid in $vnc_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The display's cookie ends with it.
  [ -z "$authority_file" ] || rm -f "$authority_file"
  # Ctrl-C is how a run ends where the window has no close button: once
  # TrivondM7 has ended in order, that is a normal end.
  if [ "$interrupted" -eq 1 ] && [ "$desktop_in_order" = 1 ]; then
    exit 0
  fi
}
trap stop_all EXIT
trap 'interrupted=1; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The service gets the environment of the start: QV_KEY_STATE among it.
say "installing and starting the service $service"
"$bin/velkaris" -Service
unlocked sc start "$service" >/dev/null
for _ in $(seq 100); do
  port_open && break
  sleep 0.1
done
if ! port_open; then
  echo "run: velkaris does not serve; the end of its output ($service_log):" >&2
  tail -n 20 "$service_log" >&2 || true
  exit 1
fi
say "velkaris serves on 127.0.0.1:12900 as the service $service; its output: $service_log"

# --- The display -------------------------------------------------------------------
headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  # The display admits only the holders of its cookie, new for each run, in
  # a file that only this user can read; Xvfb picks a free display number
  # and writes it to standard output.
  display_file="$run_dir/display"
  authority_file="$run_dir/xauthority"
  : >"$display_file"
  in_background bash "$root/scripts/virtual-display.sh" "$authority_file" \
    >"$display_file" 2>"$run_dir/Xvfb.log"
  xvfb_pid=$!
  for _ in $(seq 150); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "run: Xvfb did not start; see $run_dir/Xvfb.log" >&2
    exit 1
  fi
  # Everything that this command starts on the display (TrivondM7, the
  # screenshot, closing the window, x11vnc) gets its cookie from there.
  export DISPLAY=":$(head -n 1 "$display_file")"
  export XAUTHORITY="$authority_file"
  say "no display: TrivondM7 runs on the virtual display $DISPLAY (Xvfb)"
  say "it admits only the programs given its cookie, in $authority_file"
  say "(only you can read it)"
  if [ "$vnc" -eq 1 ]; then
    vnc_log="$run_dir/x11vnc.log"
    vnc_password="$run_dir/vnc-password"
    in_background bash "$root/scripts/serve-vnc.sh" "$DISPLAY" "$vnc_password" \
      "$authority_file" >"$vnc_log" 2>&1
    vnc_pid=$!
    port=""
    for _ in $(seq 150); do
      port="$(sed -n 's/^PORT=\([0-9]*\)$/\1/p' "$vnc_log" | head -n 1)"
      [ -n "$port" ] && break
      kill -0 "$vnc_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$port" ]; then
      echo "run: x11vnc did not start; see $vnc_log" >&2
      exit 1
    fi
    say "the virtual display is served over VNC on 127.0.0.1:$port; its password,"
    say "new for each run, is in $vnc_password (only you can read it)."
    say "Connect a VNC viewer there (from another machine, through"
    say "ssh -L $port:127.0.0.1:$port to this one). The window has no close button"
    say "there: Ctrl-C here ends the run."
  else
    say "no one can use the window there: run with --vnc to reach it with a VNC"
    say "viewer, or from a session that has a display (ssh -X)"
  fi
elif [ "$vnc" -eq 1 ]; then
  say "--vnc changed nothing: the window opens on the display $DISPLAY"
fi

# --- The desktop program -----------------------------------------------------------
desktop_log="$run_dir/TrivondM7.log"
in_background env QT_QPA_PLATFORM=xcb "$bin/TrivondM7" >"$desktop_log" 2>&1 </dev/null
desktop_pid=$!
say "TrivondM7 runs; its output: $desktop_log"

window="$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$desktop_pid" \
  --name "$window_title" 2>/dev/null | head -n 1)" || true
if [ -z "$window" ]; then
  say "its window did not appear; see $desktop_log"
elif [ "$headless" -eq 1 ]; then
  sleep 3 # the page fills in once the service has answered
  screenshot="$run_dir/TrivondM7.png"
  if import -window "$window" "$screenshot" 2>/dev/null; then
    say "a screenshot of the window: $screenshot"
  fi
fi
say "Ctrl-C closes the window of TrivondM7 and then stops the service"

code=0
wait "$desktop_pid" || code=$?
desktop_pid=""
[ "$code" -ne 0 ] || say "the window is closed"
report_desktop_end "$code"
# Closing the window is the normal end; any other is an error.
[ "$desktop_in_order" = 1 ] || exit 1
