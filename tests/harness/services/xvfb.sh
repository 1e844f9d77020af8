# Xvfb on a display it picks itself. The -screen size is the largest mode it can switch to.
QOV_HARNESS_SCREEN_WIDTH=1920
QOV_HARNESS_SCREEN_HEIGHT=1200

start_xvfb() {
  if ! command -v Xvfb >/dev/null; then
    echo "harness: Xvfb is not installed (tools/setup installs it)" >&2
    return 1
  fi
  local number
  harness_read_started Xvfb "$QOV_HARNESS_DIR/xvfb.log" number \
    Xvfb -displayfd 3 -nolisten tcp -noreset \
    -screen 0 "${QOV_HARNESS_SCREEN_WIDTH}x${QOV_HARNESS_SCREEN_HEIGHT}x24" || return 1
  export DISPLAY=":$number"
  export QOV_HARNESS_DISPLAY="$DISPLAY"
  export QOV_HARNESS_SCREEN_WIDTH QOV_HARNESS_SCREEN_HEIGHT
  export XAUTHORITY=/dev/null
  # SDL's box needs a 12-point font, and its error without one does not say so.
  # (Captured first: with pipefail, grep -q ending the pipe early would count as a failure.)
  local fonts
  fonts="$(xlsfonts -fn '-*-*-medium-r-normal--*-120-*-*-*-*-*-*' 2>/dev/null || true)"
  if [ -z "$fonts" ]; then
    echo "harness: Xvfb has no 12-point fonts (tools/setup installs xfonts-base)" >&2
    return 1
  fi
}
