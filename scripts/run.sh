#!/usr/bin/env bash
# Runs the whole system: installs what is missing, builds, provisions a demo
# simulated key when there is none, installs and starts the key service
# velkaris through the service stand-in, and starts the desktop program
# TrivondM7 on $DISPLAY, or on a virtual display (Xvfb) when there is none.
# Ctrl-C, or closing the window, stops the desktop program and then the
# service. Running it again keeps the key and the installed service.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bash scripts/run.sh [--hw]

  --hw   a new demo key checks the PIN itself (hardware mode); without it the
         service keeps the PIN's digest on the key (software mode)

Environment: QV_KEY_STATE (the simulated key's state file), TRIVOND_PLATFORM_ROOT
(the service stand-ins' state), BUILD_DIR (default: build/).
EOF
}

hardware=0
for arg in "$@"; do
  case "$arg" in
    --hw) hardware=1 ;;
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

say() {
  echo "run: $*"
}

sc() {
  "$bin/velkaris-sc" "$@"
}

port_open() {
  (exec 3<>/dev/tcp/127.0.0.1/12900) 2>/dev/null
}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
mkdir -p "$run_dir"

# --- The simulated key ---------------------------------------------------------
if status="$("$bin/qvkey" status 2>&1)"; then
  say "the simulated key in $(echo "$status" | sed -n 's/^state file: *//p') is kept" \
    "($(echo "$status" | sed -n 's/^mode: *//p') mode; 'qvkey demo [--hw]' replaces it)"
elif [[ "$status" == *"no simulated key"* ]]; then
  if [ "$hardware" -eq 1 ]; then
    "$bin/qvkey" demo --hw
  else
    "$bin/qvkey" demo
  fi
  say "the demo key has no PIN yet: in the window choose Token > Set PIN and set"
  say "one that the policy allows; the codes show once it is set"
else
  echo "$status" >&2
  exit 1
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
stop_all() {
  trap - EXIT INT TERM HUP
  if [ -n "$desktop_pid" ]; then
    say "stopping TrivondM7"
    kill -TERM "$desktop_pid" 2>/dev/null || true
    wait "$desktop_pid" 2>/dev/null || true
  fi
  say "stopping the service"
  sc stop "$service" >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The service gets the environment of the start: QV_KEY_STATE among it.
"$bin/velkaris" -Service
sc start "$service" >/dev/null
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

# --- The desktop program -----------------------------------------------------------
headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  # Xvfb picks a free display number and writes it to descriptor 3.
  display_file="$run_dir/display"
  : >"$display_file"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$display_file" \
    >"$run_dir/Xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 150); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "run: Xvfb did not start; see $run_dir/Xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$display_file")"
  say "no display: TrivondM7 runs on the virtual display $DISPLAY (Xvfb)"
fi

desktop_log="$run_dir/TrivondM7.log"
QT_QPA_PLATFORM=xcb "$bin/TrivondM7" >"$desktop_log" 2>&1 &
desktop_pid=$!
say "TrivondM7 runs; its output: $desktop_log"

if [ "$headless" -eq 1 ]; then
  window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Trivond Authenticator' | head -n 1)" || true
  if [ -n "$window" ]; then
    sleep 3 # the page fills in once the service has answered
    screenshot="$run_dir/TrivondM7.png"
    import -window "$window" "$screenshot"
    say "a screenshot of the window: $screenshot"
  else
    say "the window did not appear; see $desktop_log"
  fi
fi
say "Ctrl-C stops TrivondM7 and then the service"

wait "$desktop_pid" || true
desktop_pid=""
say "the window is closed"
