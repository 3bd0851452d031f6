# Sourced by the benchmark scripts, which set $here to their folder: a desktop session of their own
# in the folder $work (made by the caller, mode 700): Xvfb, a session bus and a fresh home, exported
# for the program to be measured.
# The servers' process ids join the caller's `pids`; stop_processes ends them with the caller's own.
# Arguments are passed on to Xvfb, whose messages (its audit trail) go to $work/xvfb.log.
start_session() {
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp "$@" >"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"

  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"

  # The tests' bus configuration, which names no service folder: a bus of the host's would start
  # whatever the host has installed on the first call to its name (a desktop portal with its
  # settings, an accessibility bus), and measure that with the program.
  local out
  out=$(dbus-daemon --config-file="$here/../tests/support/test-bus.conf" --fork --nopidfile \
        --address="unix:path=$work/bus" --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
  pids+=("$(echo "$out" | sed -n 2p)")
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE
}

# Sets `icon` to the tray icon window of process $1 (its small visible window) once a tray shows it,
# looking `tries` times (default 50), 0.2 s apart. Ends the script (status 1) when none comes.
find_tray_icon() {
  local w
  icon=""
  for _ in $(seq 1 "${tries:-50}"); do
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ "$WIDTH" -le 64 ]; then icon=$w; return 0; fi
    done
    sleep 0.2
  done
  echo "no tray icon found" >&2
  exit 1
}

# Ends the script (status 2) unless every program named is installed.
require_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
  done
}

# Ends every process in the caller's `pids` (the servers above and its own) and waits for them.
stop_processes() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}

# With MORROWDIAL_BENCH_CPU_SHARE=N (N > 1), as on a loaded machine: starts N-1 busy loops on the
# last CPU (their ids join `pids`) and sets `pin` to the command prefix that runs a program on that
# CPU beside them, so it gets a share of 1/N. Otherwise `pin` is empty.
pin=()
share_cpu() {
  local share=${MORROWDIAL_BENCH_CPU_SHARE:-1} cpu
  pin=()
  [ "$share" -gt 1 ] || return 0
  cpu=$(( $(nproc) - 1 ))
  pin=(taskset -c "$cpu")
  for _ in $(seq 2 "$share"); do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    pids+=($!)
  done
}
