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
# Only the public headers are installed.
headers="$(cd "$kit/include/qov" && ls | sort | tr '\n' ' ')"
[ "$headers" = "BundleTest.h CommandReturn.h CommandsHandler.h CommandsHandlerForm.h CommandsPlugin.h CommandsPluginEntry.h MovieText.h SysExport.h SysStringHelper.h System.h Version.h " ] ||
  fail "the kit's headers are not exactly the public ones: $headers"
# The libraries carry the ABI in their SONAME, with the usual links.
libdir="$(dirname "$(compgen -G "$kit/lib*/libqovcommandsplugin.so" | head -n 1)")"
abi="$(sed -n 's/^#define QOV_ABI_VERSION \([0-9]*\)$/\1/p' "$kit/include/qov/Version.h")"
for lib in qovsupport qovcommandsplugin qovcommandshandler qovplatform qovtesting; do
  soname="$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "lib$lib.so.$abi" ] || fail "lib$lib.so has the SONAME '$soname'"
  [ -L "$libdir/lib$lib.so" ] && [ -L "$libdir/lib$lib.so.$abi" ] ||
    fail "lib$lib.so and lib$lib.so.$abi are not links"
done

# A copy outside the source tree, configured with nothing but the kit on the search path.
cp -r "$example" "$work/hello-src"
# A sanitizer kit wants its programs built with the sanitizers too (the runtime comes first).
sanitize=()
if grep -q '^QOV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  sanitize=(-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined")
fi
"$cmake" -S "$work/hello-src" -B "$work/hello-build" -DCMAKE_BUILD_TYPE=Debug "${sanitize[@]}" \
  -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
  fail "configuring the example failed; see $work/configure.log"
grep -q "^qov_DIR:PATH=$kit/" "$work/hello-build/CMakeCache.txt" ||
  fail "find_package(qov) did not find the installed kit: $(grep '^qov_DIR' "$work/hello-build/CMakeCache.txt")"
"$cmake" --build "$work/hello-build" >"$work/build.log" 2>&1 ||
  fail "building the example failed; see $work/build.log"
# The example's own tests, written with the kit's test kit, run from the kit.
"$cmake" --build "$work/hello-build" --target qovHelloTest >>"$work/build.log" 2>&1 ||
  fail "building the example's tests failed; see $work/build.log"
"$(dirname "$cmake")/ctest" --test-dir "$work/hello-build" --output-on-failure >"$work/hello-test.log" 2>&1 ||
  fail "the example's own tests failed; see $work/hello-test.log"
grep -q "100% tests passed" "$work/hello-test.log" ||
  fail "the example's own tests did not run; see $work/hello-test.log"

# Every include folder of the compile lies in the kit or in the example itself.
includes="$(sed -n 's/^CXX_INCLUDES = //p' "$work/hello-build/CMakeFiles/qovHello.dir/flags.make")"
for word in $includes; do
  case "$word" in
    -isystem | -I) ;;
    -I"$kit"/* | "$kit"/* | -I"$work/hello-src"* | "$work/hello-src"*) ;;
    *) fail "the example was compiled with headers from outside the kit: $word" ;;
  esac
done

# The bundle links the contract library, not the handler's, and records the kit's ABI.
needed="$(readelf -d "$work/hello-build/qovHello.bundle/Contents/Linux/qovHello.so" 2>/dev/null ||
  readelf -d "$(find "$work/hello-build" -name qovHello.so | head -n 1)")"
case "$needed" in
  *libqovcommandshandler*) fail "the hello bundle links the handler library" ;;
  *"libqovcommandsplugin.so.$abi"*) ;;
  *) fail "the hello bundle does not link libqovcommandsplugin.so.$abi" ;;
esac
readelf -n "$(find "$work/hello-build" -name qovHello.so | head -n 1)" | grep -A2 '^  qov ' |
  grep -q "description data: 0$abi 00 00 00" || fail "the hello bundle lacks the ABI $abi record"

# A bundle lacking QOV_BUNDLE_ENTRY_POINTS does not link, and the error names the macro.
mkdir -p "$work/no-entry-src"
cp "$example"/CommandsPluginHello.* "$work/no-entry-src/"
cat >"$work/no-entry-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(qovNoEntry LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(qov 1 REQUIRED)
qov_add_bundle(qovNoEntry SOURCES CommandsPluginHello.cpp)
CMAKE
"$cmake" -S "$work/no-entry-src" -B "$work/no-entry-build" -DCMAKE_PREFIX_PATH="$kit" \
  >"$work/no-entry.log" 2>&1 || fail "configuring the bundle without entry points failed"
if "$cmake" --build "$work/no-entry-build" >>"$work/no-entry.log" 2>&1; then
  fail "a bundle without QOV_BUNDLE_ENTRY_POINTS linked"
fi
grep -q "QOV_BUNDLE_ENTRY_POINTS" "$work/no-entry.log" ||
  fail "the link error does not name QOV_BUNDLE_ENTRY_POINTS; see $work/no-entry.log"

# The same bundle built by hand from pkg-config's flags alone.
pc="env PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config"
[ "$($pc --modversion qov)" = "$(sed -n 's/^#define QOV_VERSION_STRING "\(.*\)"$/\1/p' "$kit/include/qov/Version.h")" ] ||
  fail "qov.pc's version is not the header's"
pcbase="$work/pc-base/extensions/qovHello.bundle/Contents/Linux"
mkdir -p "$pcbase"
# shellcheck disable=SC2046
c++ $($pc --cflags qov) $($pc --variable=bundlecflags qov) "$example"/CommandsPluginHello.cpp "$example"/HelloEntry.cpp \
  "$($pc --variable=bundlerecord qov)" $($pc --variable=bundleldflags qov) $($pc --libs qov) \
  -o "$pcbase/qovHello.so" >"$work/pc.log" 2>&1 || fail "building with qov.pc failed; see $work/pc.log"
answer="$("$kit/bin/qovhost" --no-gui --base "$work/pc-base" call qov.Extensions.Hello.greet Ada)"
[ "$answer" = "&quot;Hello, Ada!&quot;" ] || fail "the pkg-config build answered '$answer'"

# One bundle in an extensions folder of its own, reached with --base.
"$cmake" --install "$work/hello-build" --prefix "$base" >>"$work/install.log" ||
  fail "installing the example into $base failed"
[ -e "$base/extensions/qovHello.bundle/Contents/Linux/qovHello.so" ] ||
  fail "the example's bundle is not at $base/extensions/qovHello.bundle/Contents/Linux"
answer="$("$kit/bin/qovhost" --no-gui --base "$base" call qov.Extensions.Hello.greet Ada)"
[ "$answer" = "&quot;Hello, Ada!&quot;" ] || fail "greet through --base answered '$answer'"

# Installed without a prefix, it goes into the kit (qov_add_bundle ... INSTALL): next to the
# System bundle, where it needs no --base.
"$cmake" --install "$work/hello-build" >>"$work/install.log" ||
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
