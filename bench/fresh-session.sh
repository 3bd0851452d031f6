# Sourced by the benchmark scripts: a desktop session of their own in the folder $work (made by the
# caller, mode 700): Xvfb, a session bus and a fresh home, exported for the program to be measured.
# The servers' process ids join the caller's `pids`.
start_session() {
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$work/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"

  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"

  local out
  out=$(dbus-daemon --session --fork --nopidfile --address="unix:path=$work/bus" --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
  pids+=("$(echo "$out" | sed -n 2p)")
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE
}
