#!/usr/bin/env bash
# Everything CI checks, stage by stage; names as arguments run only those stages.
#   tests  the test suite as tools/run-tests.sh builds and runs it (in build)
#   asan   the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)
#   tsan   the tests labelled "threads" under ThreadSanitizer (build-tsan)
#   fuzz   every fuzz target for its share of a minute (build-fuzz)
#   bench  a smoke run of every benchmark at a tiny size (build-bench)
# Any sanitizer finding fails its stage. Most tests wait on child processes,
# servers and time-outs, so while one stage runs its tests the later stages
# are built ahead at the lowest priority, which takes nothing from the tests.
# Prints each stage's time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# The sanitizer builds are unoptimised: that halves their compile time, the
# suite mostly waits anyway, and the sanitizers see every access the source makes.
stage_tests() {
  bash tools/run-tests.sh
}

stage_asan() {
  # Every sanitizer report goes to a file of its own, named by the program
  # and its process: a program that a test starts may end without anybody
  # reading its exit status, and its report would go unseen. Any report
  # fails the stage. The tests that draw through a GPU driver run without the
  # leak check (tests/CMakeLists.txt says why); all others have it.
  local reports=$PWD/build-asan/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/report:log_exe_name=1" \
  UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/report:log_exe_name=1" \
  ZARVO2_BUILD_DIR=build-asan ZARVO2_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DZARVO2_SANITIZE=address" \
    bash tools/run-tests.sh || status=$?
  # A report holds an error, or the leak check's own failure to run.
  local found
  found=$(grep -lE '==ERROR: |runtime error: |has encountered a fatal error' "$reports"/report.* 2>/dev/null || true)
  if [[ -n "$found" ]]; then
    echo "Sanitizer reports:"
    for report in $found; do
      echo "--- ${report##*/}"
      cat "$report"
    done
    status=1
  fi
  return "$status"
}

stage_tsan() {
  ZARVO2_BUILD_DIR=build-tsan ZARVO2_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DZARVO2_SANITIZE=thread" \
    ZARVO2_BUILD_TARGET=thread_tests bash tools/run-tests.sh --label-regex '^threads$'
}

stage_fuzz() {
  bash tools/fuzz.sh all "${ZARVO2_FUZZ_SECONDS:-60}"
}

stage_bench() {
  bash bench/run.sh --smoke
}

# Builds the given stages one after another, marking each one done in $1.
if [[ "${1:-}" == --build-ahead ]]; then
  marks=$2
  shift 2
  for stage in "$@"; do
    ZARVO2_BUILD_ONLY=1 "stage_$stage" >"$marks/$stage.log" 2>&1 || true
    touch "$marks/$stage.done"
  done
  exit 0
fi

all_stages=(tests asan tsan fuzz bench)
stages=("$@")
((${#stages[@]})) || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $stage "* ]] || {
    echo "unknown stage '$stage'; the stages are: ${all_stages[*]}" >&2
    exit 2
  }
done

bash tools/setup.sh
source tools/sanitizer-options.sh

# A failed build ahead is only noted: the stage builds again and shows the error.
# The builder gets a process group of its own, so that it can be stopped with
# everything it started, but stays in this session: a new session would be a
# new scheduling group, and its low priority would no longer count against ours.
marks=$(mktemp -d)
touch "$marks/${stages[0]}.done"
builder=
if ((${#stages[@]} > 1)); then
  set -m
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
    nice -n 19 bash "$0" --build-ahead "$marks" "${stages[@]:1}" &
  builder=$!
  set +m
fi
wait_for_build_ahead() {
  [[ -n "$builder" ]] || return 0
  while [[ ! -e "$marks/$1.done" ]] && kill -0 "$builder" 2>/dev/null; do
    sleep 1
  done
}

report=()
current=
started=$SECONDS
finish() {
  [[ -z "$builder" ]] || kill -- -"$builder" 2>/dev/null || true
  rm -rf "$marks"
  [[ -z "$current" ]] || report+=("$current: failed after $((SECONDS - stage_started))s")
  echo
  echo "Stage times:"
  printf '  %s\n' "${report[@]}"
  echo "  total: $((SECONDS - started))s"
}
trap finish EXIT

for stage in "${stages[@]}"; do
  echo "=== $stage"
  current=$stage
  stage_started=$SECONDS
  wait_for_build_ahead "$stage"
  "stage_$stage"
  report+=("$stage: $((SECONDS - stage_started))s")
  current=
done
