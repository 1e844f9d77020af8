#!/usr/bin/env bash
# screenshot.sh TOOL BUILD_DIR OUT.png
#
# tools/screenshot as the README's picture is made: it must save a PNG of the demo window's
# size (the movie's 800 x 600 stage) that is not one colour.
set -euo pipefail
tool="$1"
build="$2"
out="$3"

fail() {
  echo "demo_screenshot: $*" >&2
  exit 1
}

rm -f "$out"
"$tool" --build-dir "$build" --no-build "$out" || fail "tools/screenshot failed"
[ -f "$out" ] || fail "no picture at $out"
format="$(identify -format '%m %wx%h' "$out")"
[ "$format" = "PNG 800x600" ] || fail "the picture is '$format', not a PNG of 800x600"
colours="$(convert "$out" -format %k info:)"
[ "$colours" -gt 1 ] || fail "the picture is one colour"
echo "demo_screenshot: $format, $colours colours"
