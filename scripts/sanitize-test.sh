#!/usr/bin/env bash
# Builds every test program with AddressSanitizer and UndefinedBehaviorSanitizer (clang 14, the
# compiler whose checks are the widest here) into build-sanitize/ and runs them with ctest. The
# first finding ends the program that made it, so the test fails.
#
#   scripts/sanitize-test.sh [ctest arguments, e.g. -R test_cli]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f build-sanitize/build.ninja ]; then
  # No benchmarks: they only run on request, and a sanitizer build measures nothing worth keeping.
  CXX=clang++-14 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOREL_SANITIZE=ON -DVANTOREL_BENCHMARKS=OFF "${launcher[@]}"
fi
cmake --build build-sanitize

# halt_on_error: a finding is a failure, never a line in a log that nobody reads.
# The suppressions name leaks inside system libraries that no test can free.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# QTest ends a test function after 5 minutes; the sanitizers' slower copies need more.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1800000}
cd build-sanitize
ctest --output-on-failure -j "$(nproc)" "$@"
