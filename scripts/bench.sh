#!/usr/bin/env bash
# Builds and runs the benchmarks; each result is printed as a real-time factor
# (seconds of audio processed per second of one core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

build/vantor_benchmarks --benchmark_format=json --benchmark_out=build/benchmarks.json \
    --benchmark_out_format=json "$@" > /dev/null

python3 - build/benchmarks.json <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["benchmarks"]
print(f"{'benchmark':60s} {'x real time':>12s}")
for r in results:
    factor = r.get("x_realtime")
    if factor is not None:
        print(f"{r['name']:60s} {factor:12.1f}")
PY
