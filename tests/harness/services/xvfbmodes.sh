# Extra modes on Xvfb's one output ("screen"), so that the tests have sizes to list and to
# switch to. Each stays within the -screen size, which is the largest Xvfb can switch to.
# 1024x768 comes twice, at 60 and at 75 Hz: a switch takes the higher rate.
# Also a second, small Xvfb at depth 16 ($QOV_HARNESS_DISPLAY16), whose pixels take 16 bits.
start_xvfbmodes() {
  if [ -z "${QOV_HARNESS_DISPLAY:-}" ]; then
    echo "harness: xvfbmodes needs the xvfb service first" >&2
    return 1
  fi
  if ! command -v xrandr >/dev/null; then
    echo "harness: xrandr is not installed (tools/setup installs it)" >&2
    return 1
  fi
  local modeline
  # name, pixel clock (MHz), horizontal timings, vertical timings, flags
  for modeline in \
    "qov800x600 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync" \
    "qov1024x768_60 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync" \
    "qov1024x768_75 78.75 1024 1040 1136 1312 768 769 772 800 +hsync +vsync" \
    "qov1280x1024 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync"; do
    # shellcheck disable=SC2086
    xrandr --newmode $modeline
    xrandr --addmode screen "${modeline%% *}"
  done

  local number
  harness_read_started "the depth-16 Xvfb" "$QOV_HARNESS_DIR/xvfb16.log" number \
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x16 || return 1
  export QOV_HARNESS_DISPLAY16=":$number"
}
