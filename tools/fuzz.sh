#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz) and fuzzes.
#
#   tools/fuzz.sh TARGET [SECONDS [LIBFUZZER_OPTION...]]
#       Fuzzes one target for SECONDS (default 600; 0 runs until Ctrl-C).
#       TARGET is <name> of fuzz/<name>_fuzz.cpp, e.g. build_record or version.
#       Options go to libFuzzer, e.g. -fork=2 to use two cores.
#   tools/fuzz.sh all SECONDS
#       Fuzzes every target, as many at once as there are cores, for about
#       SECONDS in all: each gets an equal share (at least 5 seconds). Fails if
#       any of them found something.
#
# Each target's corpus grows in build-fuzz/corpus/<name>, starting from the
# seeds fuzz/make_seeds.py writes; a finding is saved in
# build-fuzz/findings/<name>/ and is replayed by giving its file to the target:
#   build-fuzz/fuzz/<name>_fuzz build-fuzz/findings/<name>/crash-…
# ZARVO2_BUILD_ONLY=1 builds the targets and seeds and runs nothing.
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
  jobs=$(nproc)
  ((jobs <= ${#targets[@]})) || jobs=${#targets[@]}
  rounds=$(((${#targets[@]} + jobs - 1) / jobs))
  share=$((seconds / rounds))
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
[[ "${ZARVO2_BUILD_ONLY:-}" != 1 ]] || exit 0

# Sets `command` to one run of libFuzzer on target $1 for $2 seconds; the
# remaining arguments are more libFuzzer options.
fuzz_command() {
  local name=$1 seconds=$2
  shift 2
  local corpus=$build_dir/corpus/$name findings=$build_dir/findings/$name
  mkdir -p "$corpus" "$findings"
  command=("$build_dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10
    -detect_leaks="$ZARVO2_DETECT_LEAKS" -artifact_prefix="$findings/")
  if [[ -f "fuzz/${name}_fuzz.dict" ]]; then
    command+=(-dict="fuzz/${name}_fuzz.dict")
  fi
  command+=("$@" "$corpus")
  if [[ -d "$build_dir/fuzz-seeds/${name}_fuzz" ]]; then
    command+=("$build_dir/fuzz-seeds/${name}_fuzz")
  fi
}

if [[ "$requested" != all ]]; then
  fuzz_command "$requested" "$share" "$@"
  exec "${command[@]}"
fi

# With all targets, each one's output goes to a log that is shown on a finding.
fuzz_logged() {
  local name=$1 log=$build_dir/logs/$1.log
  fuzz_command "$name" "$share"
  mkdir -p "$build_dir/logs"
  echo "Fuzzing $name for ${share}s"
  if ! "${command[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    return 1
  fi
  grep -E '^Done [0-9]+ runs' "$log" | sed "s/^/$name: /" || true
}

failed=()
declare -A running=()
collect_one() {
  local pid
  wait -n -p pid || failed+=("${running[$pid]}")
  unset "running[$pid]"
}
for name in "${targets[@]}"; do
  ((${#running[@]} < jobs)) || collect_one
  fuzz_logged "$name" &
  running[$!]=$name
done
while ((${#running[@]})); do
  collect_one
done
if ((${#failed[@]})); then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $build_dir/findings/)" >&2
  exit 1
fi
