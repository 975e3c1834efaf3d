#!/usr/bin/env bash
# Configures and builds the full tree (both bundles, test host, tests, benchmarks)
# into build/. Used by install.sh, test.sh and bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
