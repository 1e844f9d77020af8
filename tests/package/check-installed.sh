#!/usr/bin/env bash
# The checks of the installed packages, run by tools/package-check under tests/harness/run
# after the packages were installed. Only installed files are used: the programs from
# /usr/bin, the kit from /usr, the example from libqov-dev's examples; from this tree only
# the test movie's source (tests/package/InstalledMovie.hx).
set -euo pipefail
work="$QOV_CHECK_WORK/installed"
mkdir -p "$work"
fail() {
  echo "package-check: FAIL: $*" >&2
  exit 1
}
step() { echo "package-check: $*"; }

# Nothing from a build tree: no library path, a home of our own, away from the tree.
unset LD_LIBRARY_PATH CMAKE_PREFIX_PATH PKG_CONFIG_PATH
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"
cd "$work"
system_base="/usr/lib/$QOV_CHECK_MULTIARCH/qov"

step "qovhost finds the System bundle in $system_base/extensions"
ldd /usr/bin/qovhost | grep -q -E "libqovcommandshandler.so.1 => (/usr)?/lib/$QOV_CHECK_MULTIARCH/" ||
  fail "qovhost does not load the installed libraries: $(ldd /usr/bin/qovhost)"
first="$(qovhost --no-gui demo </dev/null | head -n 1)"
[ "$first" = "qovhost demo: extensions from $system_base/extensions, calls from form 0" ] ||
  fail "the demo names another extensions folder: $first"
answer="$(qovhost --no-gui call qov.System.getlocalTime)"
[[ "$answer" =~ ^\&quot\;[\ 12][0-9]:[0-5][0-9]\&quot\;$ ]] ||
  fail "qov.System.getlocalTime answered '$answer'"

step "the example bundle built with find_package(qov) against /usr, into \$XDG_DATA_HOME/qov"
example=/usr/share/doc/libqov-dev/examples/hello-bundle
[ -f "$example/CMakeLists.txt" ] || fail "libqov-dev has no example in $example"
cp -r "$example" hello-src
cmake -S hello-src -B hello-build -DQOV_INSTALL_EXTENSIONSDIR=extensions >hello.log 2>&1 ||
  { cat hello.log >&2; fail "configuring the example against /usr failed"; }
grep -q "^qov_DIR:PATH=/usr/lib/$QOV_CHECK_MULTIARCH/cmake/qov$" hello-build/CMakeCache.txt ||
  fail "find_package(qov) did not find the installed kit"
cmake --build hello-build >>hello.log 2>&1 || { cat hello.log >&2; fail "building the example failed"; }
ctest --test-dir hello-build --output-on-failure --no-tests=error >>hello.log 2>&1 ||
  { cat hello.log >&2; fail "the example's tests failed (or it has none)"; }
cmake --install hello-build --prefix "$XDG_DATA_HOME/qov" >>hello.log 2>&1 ||
  { cat hello.log >&2; fail "installing the example failed"; }
[ -f "$XDG_DATA_HOME/qov/extensions/qovHello.bundle/Contents/Linux/qovHello.so" ] ||
  fail "the example was not installed into $XDG_DATA_HOME/qov/extensions"
answer="$(qovhost --no-gui call --value qov.Extensions.Hello.greet Ada)"
[ "$answer" = "Hello, Ada!" ] || fail "the user's hello bundle answered '$answer'"
# Stripped as packaged, both still carry what the loader reads (exports, ABI record).
qovhost validate "$system_base/extensions/qovSystem.bundle" \
  "$XDG_DATA_HOME/qov/extensions/qovHello.bundle" >validate.log 2>&1 ||
  { cat validate.log >&2; fail "the validator refuses an installed bundle"; }
[ "$(pkg-config --modversion qov)" = "$(dpkg-query -W -f='${Version}' libqov-dev)" ] ||
  fail "qov.pc's version is not the package's"

step "qovplayer plays a movie built against /usr/share/qov/haxe"
haxe -cp /usr/share/qov/haxe -cp "$QOV_CHECK_ROOT/tests/package" -main InstalledMovie \
  -swf movie.swf -swf-version 10 >haxe.log 2>&1 || { cat haxe.log >&2; fail "the movie does not build"; }
export QOV_CHECK_OUT="$work/movie.out"
qovplayer movie.swf >player.log 2>&1 &
player=$!
# Not a measurement: a bound, so that a movie that never reports ends the check.
for _ in $(seq 600); do
  [ -e "$QOV_CHECK_OUT" ] || ! kill -0 "$player" 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$player" 2>/dev/null || true
status=0
wait "$player" || status=$?
[ -e "$QOV_CHECK_OUT" ] || { cat player.log >&2; fail "the movie did not report (player log above)"; }
[ "$status" -eq 0 ] || { cat player.log >&2; fail "qovplayer ended with status $status"; }
mapfile -t got <"$QOV_CHECK_OUT"
[ "${got[0]}" = "Hello, Ada!" ] || fail "the movie received '${got[0]}' from the hello bundle"
[[ "${got[1]}" =~ ^[\ 12][0-9]:[0-5][0-9]$ ]] || fail "the movie received '${got[1]}' as the time"
[[ ",${got[2]}," == *",qov.Extensions.Hello,"* ]] ||
  fail "the movie's runtime description lists '${got[2]}' as extensions"

step ".swf files open with qovplayer"
desktop-file-validate /usr/share/applications/qovplayer.desktop || fail "the desktop entry is not valid"
# A file manager finds the type by the file's name or its content: either name of the type
# must lead to the player.
type="$(xdg-mime query filetype movie.swf)"
case "$type" in
  application/vnd.adobe.flash.movie | application/x-shockwave-flash) ;;
  *) fail "movie.swf is seen as '$type', not as a Flash movie" ;;
esac
for type in application/vnd.adobe.flash.movie application/x-shockwave-flash; do
  default="$(xdg-mime query default "$type")"
  [ "$default" = "qovplayer.desktop" ] || fail "the default application for $type is '$default'"
done
