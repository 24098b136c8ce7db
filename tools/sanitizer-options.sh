# Sourced by tools/run-checks.sh and tools/fuzz.sh: makes every sanitizer
# finding fail the program that has it.

# LeakSanitizer stops the program's threads with ptrace, which some sandboxes
# forbid; there it reports a fatal error of its own instead of leaks. Probe
# once with a program that leaks on purpose.
leak_detection_works() {
  local probe_dir
  probe_dir=$(mktemp -d)
  printf '#include <cstdlib>\nvoid* volatile kept;\nint main() { kept = std::malloc(8); kept = nullptr; }\n' \
    >"$probe_dir/leak.cpp"
  local works=1
  if g++ -fsanitize=address "$probe_dir/leak.cpp" -o "$probe_dir/leak" 2>/dev/null; then
    ASAN_OPTIONS=detect_leaks=1 "$probe_dir/leak" >"$probe_dir/output" 2>&1 || true
    grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$probe_dir/output" || works=0
  else
    works=0
  fi
  rm -rf "$probe_dir"
  ((works))
}

if [[ -z "${ZARVO2_DETECT_LEAKS:-}" ]]; then
  if leak_detection_works; then
    ZARVO2_DETECT_LEAKS=1
  else
    ZARVO2_DETECT_LEAKS=0
    echo "LeakSanitizer does not work here: leaks go unchecked" >&2
  fi
  export ZARVO2_DETECT_LEAKS
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=${ZARVO2_DETECT_LEAKS}:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/tsan-suppressions.txt"
