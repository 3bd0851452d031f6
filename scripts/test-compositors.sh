# Wayland compositors for the screen-time tests, sourced by with-test-services.sh. Each one runs
# headless, under an unprivileged user (sway refuses root; kwin_wayland carries a file capability
# that a container's bounding set may lack, so a copy without it is run) with a runtime folder of
# its own:
#   sway    MORROWDIAL_TEST_SWAY_SOCKET (absolute socket path), MORROWDIAL_TEST_SWAYSOCK (IPC)
#   KWin    MORROWDIAL_TEST_KWIN_SOCKET, MORROWDIAL_TEST_KWIN_BUS_ADDRESS (its session bus, open
#           to the tests' user too)
#   mutter  MORROWDIAL_TEST_GNOME_SOCKET (GNOME's compositor)
# A compositor that is not installed or does not start leaves its variables unset, and the tests
# that need it skip. start_test_compositors appends the processes to the caller's `pids`;
# stop_test_compositors removes the folder after they have been stopped.

compositor_dir=""
compositor_user=()

# A private bus that both the compositor's user and the tests' user may use. Sets
# compositor_bus_address; it runs in this shell (not in $(...)) so that the bus joins `pids`.
compositor_bus() {
  local name=$1 conf="$compositor_dir/$1-bus.conf" out
  cat >"$conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$compositor_dir/$name-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  compositor_bus_address=""
  out=$(dbus-daemon --config-file="$conf" --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null) || return 1
  pids+=("$(echo "$out" | sed -n 2p)")
  chmod 666 "$compositor_dir/$name-bus"
  compositor_bus_address=$(echo "$out" | sed -n 1p)
}

# Makes $compositor_dir/NAME/{run,home} for the compositor's user.
compositor_home() {
  local base="$compositor_dir/$1"
  mkdir -p "$base/run" "$base/home"
  if [ ${#compositor_user[@]} -gt 0 ]; then chown "$compositor_uid:$compositor_gid" "$base/run" "$base/home"; fi
  chmod 700 "$base/run"
}

# Runs a compositor in the background: NAME, then the environment and the command line. It gets
# the caller's system bus address (where no bus listens): with none, KWin and mutter connect to
# the host's system bus at its default socket.
compositor_run() {
  local name=$1; shift
  "${compositor_user[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME="$compositor_dir/$name/home" XDG_RUNTIME_DIR="$compositor_dir/$name/run" \
    ${DBUS_SYSTEM_BUS_ADDRESS:+DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS"} "$@" \
    >"$compositor_dir/$name.log" 2>&1 &
  pids+=("$!")
}

# Prints the first path matching the glob once it exists, waiting up to ten seconds.
compositor_wait() {
  local pattern=$1 found
  for _ in $(seq 1 100); do
    for found in $pattern; do
      if [ -S "$found" ]; then echo "$found"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

compositor_failed() {
  echo "test-compositors: $1 did not start; its tests skip. Last lines of its log:" >&2
  tail -n 5 "$compositor_dir/$1.log" >&2 2>/dev/null || true
}

start_test_compositors() {
  command -v sway >/dev/null 2>&1 || command -v kwin_wayland >/dev/null 2>&1 \
    || command -v mutter >/dev/null 2>&1 || return 0
  compositor_dir=$(mktemp -d /tmp/morrowdial-compositors.XXXXXX)
  chmod 755 "$compositor_dir"
  if [ "$(id -u)" -eq 0 ]; then
    compositor_uid=$(id -u nobody) compositor_gid=$(id -g nobody)
    compositor_user=(setpriv --reuid="$compositor_uid" --regid="$compositor_gid" --clear-groups)
  fi

  if command -v sway >/dev/null 2>&1; then
    compositor_home sway
    printf 'output HEADLESS-1 resolution 800x600\nxwayland disable\n' >"$compositor_dir/sway.config"
    compositor_run sway WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
      sway -c "$compositor_dir/sway.config"
  fi
  local kwin_bus=""
  if command -v kwin_wayland >/dev/null 2>&1 && compositor_bus kwin; then
    kwin_bus=$compositor_bus_address
    compositor_home kwin
    cp "$(command -v kwin_wayland)" "$compositor_dir/kwin_wayland"
    compositor_run kwin DBUS_SESSION_BUS_ADDRESS="$kwin_bus" KWIN_COMPOSE=Q \
      "$compositor_dir/kwin_wayland" --virtual --no-lockscreen --no-global-shortcuts --no-kactivities \
      --width 800 --height 600 --socket wayland-kwin
  fi
  local gnome_bus=""
  if command -v mutter >/dev/null 2>&1 && compositor_bus gnome; then
    gnome_bus=$compositor_bus_address
    compositor_home gnome
    compositor_run gnome DBUS_SESSION_BUS_ADDRESS="$gnome_bus" GSETTINGS_BACKEND=memory \
      mutter --wayland --headless --no-x11 --virtual-monitor 800x600 --wayland-display wayland-gnome
  fi

  local socket
  if [ -d "$compositor_dir/sway" ]; then
    if socket=$(compositor_wait "$compositor_dir/sway/run/wayland-[0-9]*") \
        && MORROWDIAL_TEST_SWAYSOCK=$(compositor_wait "$compositor_dir/sway/run/sway-ipc.*.sock"); then
      export MORROWDIAL_TEST_SWAY_SOCKET=$socket MORROWDIAL_TEST_SWAYSOCK
    else
      unset MORROWDIAL_TEST_SWAYSOCK
      compositor_failed sway
    fi
  fi
  if [ -n "$kwin_bus" ]; then
    if socket=$(compositor_wait "$compositor_dir/kwin/run/wayland-kwin"); then
      export MORROWDIAL_TEST_KWIN_SOCKET=$socket MORROWDIAL_TEST_KWIN_BUS_ADDRESS=$kwin_bus
    else
      compositor_failed kwin
    fi
  fi
  if [ -n "$gnome_bus" ]; then
    if socket=$(compositor_wait "$compositor_dir/gnome/run/wayland-gnome"); then
      export MORROWDIAL_TEST_GNOME_SOCKET=$socket
    else
      compositor_failed gnome
    fi
  fi
}

stop_test_compositors() {
  if [ -n "$compositor_dir" ]; then rm -rf "$compositor_dir"; fi
}
