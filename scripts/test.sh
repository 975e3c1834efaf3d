#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the unit and
# integration tests of the full build, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. GUI tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

jobs="$(nproc)"
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="$PWD"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== full build: unit and integration tests"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build: unit tests under ASan and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_SANITIZE=ON
cmake --build build-asan -j "$jobs"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build-asan --output-on-failure -j "$jobs"
