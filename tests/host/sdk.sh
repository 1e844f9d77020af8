#!/usr/bin/env bash
# sdk.sh CMAKE BUILD_DIR EXAMPLE_DIR WORK_DIR
#
# The kit as an extension author gets it: installs the build to a prefix, builds a copy of the
# hello example against that prefix only (find_package(qov)), installs the bundle into an
# extensions folder and calls it through the installed qovhost. Fails on the first wrong step.
set -euo pipefail

cmake="$1"
build="$2"
example="$3"
work="$4"

fail() {
  echo "host_sdk: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
kit="$work/kit"
base="$work/base"

"$cmake" --install "$build" --prefix "$kit" >"$work/install.log" ||
  fail "installing the kit failed; see $work/install.log"
for file in bin/qovhost include/qov/CommandsPlugin.h include/qov/CommandsHandler.h \
  include/qov/SysStringHelper.h lib/cmake/qov/qovConfig.cmake \
  extensions/qovSystem.bundle/Contents/Linux/qovSystem.so share/qov/haxe/qov/Qov.hx \
  share/qov/haxe/AS2.md; do
  [ -e "$kit/$file" ] || fail "the kit lacks $file"
done
for lib in qovsupport qovcommandsplugin qovcommandshandler; do
  compgen -G "$kit/lib*/lib$lib.so*" >/dev/null || fail "the kit lacks lib$lib.so"
done

# A copy outside the source tree, configured with nothing but the kit on the search path.
cp -r "$example" "$work/hello-src"
"$cmake" -S "$work/hello-src" -B "$work/hello-build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
  fail "configuring the example failed; see $work/configure.log"
grep -q "^qov_DIR:PATH=$kit/" "$work/hello-build/CMakeCache.txt" ||
  fail "find_package(qov) did not find the installed kit: $(grep '^qov_DIR' "$work/hello-build/CMakeCache.txt")"
"$cmake" --build "$work/hello-build" >"$work/build.log" 2>&1 ||
  fail "building the example failed; see $work/build.log"
# Every include folder of the compile lies in the kit or in the example itself.
includes="$(sed -n 's/^CXX_INCLUDES = //p' "$work/hello-build/CMakeFiles/qovHello.dir/flags.make")"
for word in $includes; do
  case "$word" in
    -isystem | -I) ;;
    -I"$kit"/* | "$kit"/* | -I"$work/hello-src"* | "$work/hello-src"*) ;;
    *) fail "the example was compiled with headers from outside the kit: $word" ;;
  esac
done

# One bundle in an extensions folder of its own, reached with --base.
"$cmake" --install "$work/hello-build" --prefix "$base" >>"$work/install.log" ||
  fail "installing the example into $base failed"
[ -e "$base/extensions/qovHello.bundle/Contents/Linux/qovHello.so" ] ||
  fail "the example's bundle is not at $base/extensions/qovHello.bundle/Contents/Linux"
answer="$("$kit/bin/qovhost" --no-gui --base "$base" call qov.Extensions.Hello.greet Ada)"
[ "$answer" = "&quot;Hello, Ada!&quot;" ] || fail "greet through --base answered '$answer'"

# Installed into the kit, it sits next to the System bundle and needs no --base.
"$cmake" --install "$work/hello-build" --prefix "$kit" >>"$work/install.log" ||
  fail "installing the example into the kit failed"
value="$("$kit/bin/qovhost" --no-gui call --value qov.Extensions.Hello.greet "Grace")"
[ "$value" = "Hello, Grace!" ] || fail "greet from the kit's extensions answered '$value'"
description="$("$kit/bin/qovhost" --no-gui call --value qov.initialise)"
case "$description" in
  *"Extensions.Hello<{!!z!!}>"*) ;;
  *) fail "the runtime description does not list Extensions.Hello: ${description:0:300}" ;;
esac
time="$("$kit/bin/qovhost" --no-gui call --value qov.System.getlocalTime)"
[[ "$time" =~ ^[\ 0-9][0-9]:[0-5][0-9]$ ]] || fail "the kit's System bundle answered '$time'"

echo "host_sdk: the kit builds, installs and runs the hello bundle"
