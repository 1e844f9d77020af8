#!/usr/bin/env bash
# sanitizer-kit.sh CMAKE BUILD_DIR SANITIZER_BUILD_DIR WORK_DIR
#
# The validator of a normal kit with a sanitizer kit installed beside it: installs the build to
# a prefix and the sanitizer build (configured with -DQOV_SANITIZE=ON; tools/test's build-asan)
# to PREFIX/sanitizer-kit, then validates bundles of the normal build with the installed
# qovhost. The memory errors the plain build survives must fail their checks with the
# sanitizer's reason; a kit given with --sanitizer-kit is used too, and a kit without the
# sanitizers is refused. Fails on the first wrong step.
set -euo pipefail

cmake="$1"
build="$2"
sanitizer_build="$3"
work="$4"

fail() {
  echo "host_sanitizer_kit: $*" >&2
  exit 1
}

grep -q '^QOV_SANITIZE:BOOL=ON' "$sanitizer_build/CMakeCache.txt" 2>/dev/null ||
  fail "no sanitizer build in $sanitizer_build (tools/test builds build-asan first; configure it with -DQOV_SANITIZE=ON)"
rm -rf "$work"
mkdir -p "$work"
kit="$work/kit"

# Up to date with the tree (nothing to do after tools/test's build of it).
"$cmake" --build "$sanitizer_build" -j 4 >"$work/sanitizer-build.log" 2>&1 ||
  fail "building $sanitizer_build failed; see $work/sanitizer-build.log"
"$cmake" --install "$build" --prefix "$kit" >"$work/install.log" ||
  fail "installing the kit failed; see $work/install.log"
"$cmake" --install "$sanitizer_build" --prefix "$kit/sanitizer-kit" >>"$work/install.log" ||
  fail "installing the sanitizer kit failed; see $work/install.log"

memory="$build/tests/handler/ext-memory-errors/extensions/qovTestMemoryErrors.bundle"
hello="$build/tests/host/base/extensions/qovHello.bundle"
system="$build/extensions/qovSystem.bundle"

# validate B...: its output and standard error in $work/NAME.out / NAME.err, its status echoed.
validate() {
  local name="$1"
  shift
  local status=0
  "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status"
}
expect_line() {
  local name="$1" line="$2"
  grep -qxF -- "$line" "$work/$name.out" ||
    fail "$name: no line '$line'; see $work/$name.out and $work/$name.err"
}
expect_start() {
  local name="$1" start="$2"
  grep -qF -- "$start" "$work/$name.out" ||
    fail "$name: no line starting '$start'; see $work/$name.out and $work/$name.err"
}

# The kit in the conventional place, found by the installed qovhost.
status="$(validate memory "$kit/bin/qovhost" validate "$memory")"
[ "$status" = 1 ] || fail "memory: exit status $status, expected 1; see $work/memory.out"
expect_line memory "PASS  $memory: sanitizer run: the calls run under the sanitizer kit $kit/sanitizer-kit (AddressSanitizer, UndefinedBehaviorSanitizer)"
expect_start memory "FAIL  $memory: qov.Test.Memory.readFreed: no argument: AddressSanitizer: heap-use-after-free (report on standard error): "
expect_start memory "FAIL  $memory: qov.Test.Memory.overflow: no argument: AddressSanitizer: heap-buffer-overflow (report on standard error): "
expect_line memory "SKIP  $memory: qov.Test.Memory.overflow: one argument: not run: the child ended before it"
# The module's other command passes under the kit, and its own checks ran as usual.
expect_line memory "PASS  $memory: qov.Test.Memory.ping: a huge argument"
expect_line memory "PASS  $memory: module \"qov.Test.Memory\": OnUpdate"
expect_line memory "2 check(s) failed"
grep -q "ERROR: AddressSanitizer: heap-use-after-free" "$work/memory.err" ||
  fail "memory: the sanitizer's report is not on standard error; see $work/memory.err"

# A kit given by its folder, from the build tree's qovhost (which has no kit of its own); the
# sound bundles of the plain build pass under it.
status="$(validate given "$build/qovhost" validate --sanitizer-kit "$kit/sanitizer-kit" "$hello" \
  "$system")"
[ "$status" = 0 ] || fail "given: exit status $status, expected 0; see $work/given.out"
expect_line given "PASS  $hello: sanitizer run: the calls run under the sanitizer kit $kit/sanitizer-kit (AddressSanitizer, UndefinedBehaviorSanitizer)"
expect_line given "PASS  $hello: qov.Extensions.Hello.greet: lone surrogates"
expect_line given "PASS  $system: sanitizer run: the calls run under the sanitizer kit $kit/sanitizer-kit (AddressSanitizer, UndefinedBehaviorSanitizer)"
expect_line given "PASS  $system: qov.System.execStdOut: a huge argument"

# A kit without the sanitizers is no sanitizer kit: that fails, and the calls run without.
status="$(validate plain "$build/qovhost" validate --sanitizer-kit "$kit" "$hello")"
[ "$status" = 1 ] || fail "plain: exit status $status, expected 1; see $work/plain.out"
expect_line plain "FAIL  $hello: sanitizer run: $kit is not a sanitizer kit (built without -DQOV_SANITIZE=ON); the calls run without sanitizers"
expect_line plain "PASS  $hello: qov.Extensions.Hello.greet: lone surrogates"
echo "host_sanitizer_kit: passed"
