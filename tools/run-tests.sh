#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Window tests need an X server: without a display the suite runs inside Xvfb.
# Arguments go to ctest (tools/run-tests.sh -R Version). tools/run-checks.sh
# reuses this script for its sanitizer builds through these variables:
# ZARVO2_BUILD_DIR (default build), ZARVO2_CMAKE_ARGS (more configure arguments),
# ZARVO2_BUILD_TARGET (default all) and ZARVO2_BUILD_ONLY=1 (build, run nothing).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
build_dir=${ZARVO2_BUILD_DIR:-build}
read -ra cmake_args <<<"${ZARVO2_CMAKE_ARGS:-}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --target "${ZARVO2_BUILD_TARGET:-all}"
[[ "${ZARVO2_BUILD_ONLY:-}" != 1 ]] || exit 0

jobs=$(nproc)
run_ctest=(ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@")
if [[ -z "${DISPLAY:-}" ]]; then
  # -noreset: the server would otherwise reset whenever its last client
  # leaves, and a test that connects just then could not open its window.
  xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" "${run_ctest[@]}"
else
  "${run_ctest[@]}"
fi
