# PulseAudio with one stereo null sink, reached only through an anonymous socket in the
# private folder. Runtime, state, cookie and configuration all live there too, so nothing is
# written to the real home and nothing reaches the machine's own sound.
start_pulse() {
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    echo "harness: pulseaudio or pactl is not installed (tools/setup installs them)" >&2
    return 1
  fi
  local dir="$QOV_HARNESS_DIR/pulse"
  mkdir -p "$dir/runtime" "$dir/state" "$dir/config"
  chmod 700 "$dir/runtime"
  local socket="$dir/native"
  export PULSE_RUNTIME_PATH="$dir/runtime"
  export PULSE_STATE_PATH="$dir/state"
  export PULSE_COOKIE="$dir/cookie"
  export XDG_CONFIG_HOME="$dir/config"
  export PULSE_SERVER="unix:$socket"
  export QOV_HARNESS_PULSE_SERVER="$PULSE_SERVER"

  cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=qov_null channels=2 channel_map=front-left,front-right
set-default-sink qov_null
PA
  # No X11 publishing or session modules: the file above is the whole configuration.
  # As root the daemon warns that it runs in system-wide style; that is expected here.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    --system=no --log-target=file:"$dir/pulse.log" -F "$dir/default.pa" \
    </dev/null >"$dir/stdout.log" 2>&1 &
  harness_pids+=($!)

  local i
  for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "harness: PulseAudio did not start; see its log:" >&2
  cat "$dir/pulse.log" "$dir/stdout.log" >&2 2>/dev/null || true
  return 1
}
