#!/usr/bin/env bash
# Builds the launcher and the benchmark programs in Release mode in build-bench/
# and runs every benchmark, printing one table (bench/README.md explains it).
#
#   bench/run.sh [--smoke] [--runs N] [--only window,download,unpack]
#
# --smoke runs each benchmark once at a tiny size: quick, and it checks that
# every program still works and gives the right output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
build_dir=${ZARVO2_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVO2_BUILD_TESTS=OFF \
  -DZARVO2_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j 2
# CI builds the benchmarks ahead of their turn and runs them later.
[[ -z "${ZARVO2_BUILD_ONLY:-}" ]] || exit 0
exec python3 bench/run_benchmarks.py --build-dir "$build_dir" "$@"
