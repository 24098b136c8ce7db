#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz) and fuzzes.
#
#   tools/fuzz.sh TARGET [SECONDS [LIBFUZZER_OPTION...]]
#       Fuzzes one target for SECONDS (default 600; 0 runs until Ctrl-C).
#       TARGET is <name> of fuzz/<name>_fuzz.cpp, e.g. build_record or version.
#       Options go to libFuzzer, e.g. -fork=2 to use two cores.
#   tools/fuzz.sh all SECONDS
#       Gives every target an equal share of SECONDS (at least 5 each), one
#       after another, and fails if any of them found something.
#
# Each target's corpus grows in build-fuzz/corpus/<name>, starting from the
# seeds fuzz/make_seeds.py writes; a finding is saved in
# build-fuzz/findings/<name>/ and is replayed by giving its file to the target:
#   build-fuzz/fuzz/<name>_fuzz build-fuzz/findings/<name>/crash-…
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

(($# >= 1)) || usage
requested=$1
seconds=${2:-600}
shift $(($# >= 2 ? 2 : 1))
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

all_targets=()
for source in fuzz/*_fuzz.cpp; do
  name=${source#fuzz/}
  all_targets+=("${name%_fuzz.cpp}")
done

if [[ "$requested" == all ]]; then
  (($# == 0)) || usage
  targets=("${all_targets[@]}")
  share=$((seconds / ${#targets[@]}))
  ((share >= 5)) || share=5
else
  requested=${requested%_fuzz}
  [[ -f "fuzz/${requested}_fuzz.cpp" ]] || {
    echo "no fuzz target '$requested'; there are: ${all_targets[*]}" >&2
    exit 2
  }
  targets=("$requested")
  share=$seconds
fi

bash tools/setup.sh
source tools/sanitizer-options.sh
build_dir=build-fuzz
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DZARVO2_FUZZ=ON -DZARVO2_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_targets

# One run of libFuzzer; its output goes to the terminal for a single target and
# to a log, shown only on a finding, when all run.
fuzz_target() {
  local name=$1 seconds=$2
  shift 2
  local corpus=$build_dir/corpus/$name findings=$build_dir/findings/$name
  mkdir -p "$corpus" "$findings"
  local command=("$build_dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10
    -detect_leaks="$ZARVO2_DETECT_LEAKS" -artifact_prefix="$findings/")
  [[ -f "fuzz/${name}_fuzz.dict" ]] && command+=(-dict="fuzz/${name}_fuzz.dict")
  command+=("$@" "$corpus")
  [[ -d "$build_dir/fuzz-seeds/${name}_fuzz" ]] && command+=("$build_dir/fuzz-seeds/${name}_fuzz")
  if ((${#targets[@]} == 1)); then
    "${command[@]}"
    return
  fi
  local log=$build_dir/logs/$name.log
  mkdir -p "$build_dir/logs"
  echo "Fuzzing $name for ${seconds}s"
  if ! "${command[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    return 1
  fi
  grep -E '^Done [0-9]+ runs' "$log" || true
}

failed=()
for name in "${targets[@]}"; do
  fuzz_target "$name" "$share" "$@" || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $build_dir/findings/)" >&2
  exit 1
fi
