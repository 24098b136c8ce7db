#!/usr/bin/env bash
# Everything CI checks, stage by stage; names as arguments run only those stages.
#   tests  the test suite as tools/run-tests.sh builds and runs it (in build)
#   asan   the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)
#   tsan   the tests labelled "threads" under ThreadSanitizer (build-tsan)
#   fuzz   a short run of every fuzz target, about a minute in all (build-fuzz)
# Any sanitizer finding fails its stage. Prints each stage's time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(tests asan tsan fuzz)
stages=("$@")
((${#stages[@]})) || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $stage "* ]] || {
    echo "unknown stage '$stage'; the stages are: ${all_stages[*]}" >&2
    exit 2
  }
done

stage_tests() {
  bash tools/run-tests.sh
}

# The sanitizer builds are unoptimised: that halves their compile time, the
# suite mostly waits on child processes anyway, and the sanitizers see every
# access the source makes.
stage_asan() {
  ZARVO2_BUILD_DIR=build-asan ZARVO2_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DZARVO2_SANITIZE=address" \
    bash tools/run-tests.sh
}

stage_tsan() {
  ZARVO2_BUILD_DIR=build-tsan ZARVO2_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DZARVO2_SANITIZE=thread" \
    ZARVO2_BUILD_TARGET=thread_tests bash tools/run-tests.sh --label-regex '^threads$'
}

stage_fuzz() {
  bash tools/fuzz.sh all "${ZARVO2_FUZZ_SECONDS:-60}"
}

bash tools/setup.sh
source tools/sanitizer-options.sh

report=()
current=
started=$SECONDS
print_times() {
  [[ -z "$current" ]] || report+=("$current: failed after $((SECONDS - stage_started))s")
  echo
  echo "Stage times:"
  printf '  %s\n' "${report[@]}"
  echo "  total: $((SECONDS - started))s"
}
trap print_times EXIT

for stage in "${stages[@]}"; do
  echo "=== $stage"
  current=$stage
  stage_started=$SECONDS
  "stage_$stage"
  report+=("$stage: $((SECONDS - stage_started))s")
  current=
done
