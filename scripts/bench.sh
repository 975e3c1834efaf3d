#!/usr/bin/env bash
# Builds and runs the benchmarks; each result is printed as a real-time factor
# (seconds of audio processed per second of one core). Then, when aubio-tools is
# installed, times the slicer's whole import of a 180 s drum file against
# aubio's onset detector on the same file, each as a whole process.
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

if ! command -v aubioonset > /dev/null; then
    echo "aubioonset not installed (aubio-tools): no side-by-side import timing"
    exit 0
fi

# 16-bit, 44.1 kHz stereo, the tests' drum pattern.
drums=build/drums_180s.wav
[[ -f $drums ]] || build/vantor-load-sample --write-drums "$drums" 180

python3 - "$drums" <<'PY'
import os, statistics, subprocess, sys, time
drums = sys.argv[1]
one_core = str(min(os.sched_getaffinity(0)))
commands = {
    "vantor-load-sample": ["build/vantor-load-sample", drums],
    "vantor-load-sample, 1 core": ["taskset", "-c", one_core, "build/vantor-load-sample", drums],
    "aubioonset -i": ["aubioonset", "-i", drums],
}

def run(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

# One untimed round brings the file and the programs into memory; then the
# commands take turns, in a rotating order, so that a change of load on the
# machine falls on all of them alike.
for command in commands.values():
    run(command)

rounds = 9
load_before = os.getloadavg()[0]
times = {name: [] for name in commands}
names = list(commands)
for r in range(rounds):
    for name in names[r % len(names):] + names[:r % len(names)]:
        times[name].append(run(commands[name]))

print(f"\nwhole process on {os.path.basename(drums)}, {rounds} rounds, "
      f"{len(os.sched_getaffinity(0))} cores, load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")
print(f"{'command':40s} {'median s':>9s} {'best s':>9s} {'aubio / it':>11s}")
aubio = statistics.median(times["aubioonset -i"])
for name in names:
    median = statistics.median(times[name])
    print(f"{name:40s} {median:9.3f} {min(times[name]):9.3f} {aubio / median:11.2f}")
PY
