#!/usr/bin/env bash
# Runs a command with the services the tests need, and stops them afterwards:
#   - a private runtime folder and temporary HOME,
#   - Xvfb on a free display (DISPLAY),
#   - a private session bus (DBUS_SESSION_BUS_ADDRESS; without one, an address where no bus listens),
#   - a system bus address where no bus listens (DBUS_SYSTEM_BUS_ADDRESS), and a second private
#     bus standing in for the system bus (MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS; tests that want it
#     point DBUS_SYSTEM_BUS_ADDRESS there themselves),
#   - a PulseAudio server with two null sinks (PULSE_SERVER),
#   - headless Wayland compositors (scripts/test-compositors.sh).
# Every service is optional: a missing program leaves its variable unset and the tests that
# need it skip.
set -uo pipefail

. "$(dirname "$0")/test-compositors.sh"

work=$(mktemp -d /tmp/morrowdial-services.XXXXXX)
chmod 700 "$work"
pids=()

cleanup() {
  if command -v pulseaudio >/dev/null 2>&1 && [ -n "${PULSE_SERVER:-}" ]; then
    pulseaudio --kill >/dev/null 2>&1 || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  for pid in "${pids[@]}"; do wait "$pid" >/dev/null 2>&1 || true; done
  stop_test_compositors
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export HOME="$work/home"
mkdir -p "$HOME"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# --- X server ---------------------------------------------------------------------------------
# -noreset: Xvfb would reset itself whenever its last client leaves, turning away a test program
# that connects meanwhile and dropping what earlier clients left on the root window.
if command -v Xvfb >/dev/null 2>&1; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp +extension MIT-SCREEN-SAVER +extension DPMS -noreset \
      >"$work/xvfb.log" 2>&1 &
    xpid=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X${n}" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.1
    done
    # Another test command that started a server on the same display at the same moment owns it
    # when its server's number is in the lock: ours is on its way out, and that display goes
    # when the other's run ends.
    if kill -0 "$xpid" 2>/dev/null && [ -e "/tmp/.X11-unix/X${n}" ] \
        && [ "$(tr -dc 0-9 <"/tmp/.X${n}-lock" 2>/dev/null)" = "$xpid" ]; then
      pids+=("$xpid")
      export DISPLAY=":$n"
      break
    fi
    kill "$xpid" >/dev/null 2>&1
    wait "$xpid" >/dev/null 2>&1
  done
fi

# --- D-Bus: a session bus and a stand-in system bus --------------------------------------------
# Both from the tests' own configuration, which names no service folder: a call to a service that
# the host has installed (its desktop portal, say) must not start it on the tests' bus.
bus_config="$(cd "$(dirname "$0")/.." && pwd)/tests/support/test-bus.conf"
# Until the tests' own bus is up, and where it cannot start, a session bus address that leads
# nowhere: the desktop's bus is never the tests', and with no address at all a client would
# autolaunch a bus of the host's configuration (dbus-launch on the tests' X server).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
# The same for the system bus, whether the desktop names its address or leaves it to the default
# socket: no test process reaches the host's (the program asks logind and NetworkManager there;
# PulseAudio and the compositors connect too), nor has it start a service on a call. Tests that
# want a system bus name the stand-in below themselves.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
if command -v dbus-daemon >/dev/null 2>&1; then
  out=$(dbus-daemon --config-file="$bus_config" --fork --nopidfile --address="unix:path=$work/session-bus" \
        --print-address=1 --print-pid=1 2>/dev/null) && {
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    pids+=("$(echo "$out" | sed -n 2p)")
  }
  out=$(dbus-daemon --config-file="$bus_config" --fork --nopidfile --address="unix:path=$work/system-bus" \
        --print-address=1 --print-pid=1 2>/dev/null) && {
    export MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    pids+=("$(echo "$out" | sed -n 2p)")
  }
fi

# --- PulseAudio with two null sinks ------------------------------------------------------------
if command -v pulseaudio >/dev/null 2>&1; then
  if pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:"$work/pulse.log" \
      -L module-native-protocol-unix \
      -L "module-null-sink sink_name=sinkA sink_properties=device.description=SinkA" \
      -L "module-null-sink sink_name=sinkB sink_properties=device.description=SinkB" \
      >/dev/null 2>&1; then
    for _ in $(seq 1 50); do
      [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break
      sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  fi
fi

start_test_compositors

"$@"
