# A private system bus: dbus-daemon with a permissive configuration of type system on a
# socket in the private folder, and a fake logind on it (fakelogin1/FakeLogin1.cpp, built here
# so that it does not depend on any build folder; QOV_FAKE_LOGIN1 names a prebuilt one).
# The fake records every PowerOff and Reboot it receives in $QOV_HARNESS_LOGIN1_LOG.
start_dbus() {
  if ! command -v dbus-daemon >/dev/null; then
    echo "harness: dbus-daemon is not installed (tools/setup installs it)" >&2
    return 1
  fi
  local dir="$QOV_HARNESS_DIR/dbus"
  mkdir -p "$dir"
  local socket="$dir/system_bus_socket"

  local fake="${QOV_FAKE_LOGIN1:-}"
  if [ -z "$fake" ]; then
    fake="$dir/qovfakelogin1"
    # shellcheck disable=SC2046
    if ! c++ -std=c++20 -Wall -Wextra -Werror -O1 -o "$fake" "$here/fakelogin1/FakeLogin1.cpp" \
      $(pkg-config --cflags --libs libsystemd) 2>"$dir/build.log"; then
      echo "harness: the fake logind does not build; see:" >&2
      cat "$dir/build.log" >&2
      return 1
    fi
  fi

  cat >"$dir/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  local address
  harness_read_started dbus-daemon "$dir/daemon.log" address \
    dbus-daemon --config-file="$dir/system.conf" --nofork --nopidfile --print-address=3 ||
    return 1
  export DBUS_SYSTEM_BUS_ADDRESS="$address"
  export QOV_HARNESS_SYSTEM_BUS="$address"
  export QOV_HARNESS_LOGIN1_LOG="$dir/login1.log"
  : >"$QOV_HARNESS_LOGIN1_LOG"

  "$fake" "$QOV_HARNESS_LOGIN1_LOG" "$dir/login1.ready" >"$dir/login1.out" 2>&1 &
  harness_pids+=($!)
  local i
  for i in $(seq 1 100); do
    if [ -e "$dir/login1.ready" ]; then
      return 0
    fi
    sleep 0.05
  done
  echo "harness: the fake logind did not start; see its output:" >&2
  cat "$dir/login1.out" >&2
  return 1
}
