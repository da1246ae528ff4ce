#!/usr/bin/env bash
# scripts/test.sh: the full test suite. Installs what is missing (with
# apt-get, the packages of VEXLOAD_PACKAGES in scripts/setup.sh), builds with
# warnings as errors and runs every registered test (unit, Octave, Python,
# vexinfo, install and documentation tests), then the stages of the other
# builds: Windows under Wine, clang with libc++, g++ 11, the sanitizers, a
# bounded fuzzing run and valgrind. Prints each stage's time and a summary of
# the tests that passed, failed and were skipped (a skip is never a pass),
# each skip with its reason; exits nonzero on any failure. Takes no
# arguments; VEXLOAD_FUZZ_SECONDS sets the fuzzing time.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
help_or_no_arguments "${BASH_SOURCE[0]}" "$@"

TESTS_PASSED=0
TESTS_FAILED=0
TESTS_SKIPPED=0
SKIPPED_TESTS=()  # "BUILD: TEST: REASON", one a skipped test

# add_results REPORT NAME: adds the counts of a JUnit report (CTest's or
# GoogleTest's) to the totals, each skip with its reason to SKIPPED_TESTS, and
# sets STAGE_DETAIL. A skipped test is never counted as passed. A report that
# is missing or counts no test is one failure.
add_results() {
  local report=$1 name=$2 results passed failed skipped line
  if ! results="$(python3 "$VEXLOAD_SOURCE_DIR/scripts/test_results.py" "$report")" ||
     ! read -r passed failed skipped <<<"$results" || [ $((passed + failed + skipped)) -eq 0 ]; then
    echo "error: no test ran in $name" >&2
    TESTS_FAILED=$((TESTS_FAILED + 1))
    STAGE_DETAIL="no test ran"
    return 1
  fi
  while IFS= read -r line; do
    [ -n "$line" ] && SKIPPED_TESTS+=("$name: $line")
  done < <(tail -n +2 <<<"$results")
  TESTS_PASSED=$((TESTS_PASSED + passed))
  TESTS_FAILED=$((TESTS_FAILED + failed))
  TESTS_SKIPPED=$((TESTS_SKIPPED + skipped))
  STAGE_DETAIL="$passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
}

# run_ctest BUILD_DIR [CTEST_ARGUMENTS...]: runs the build's tests and adds
# their counts to the totals. A run that finds no test fails.
run_ctest() {
  local build_dir="$VEXLOAD_SOURCE_DIR/$1"
  shift
  local report="$build_dir/ctest-results.xml"
  log "Testing $build_dir"
  rm -f "$report"
  (cd "$build_dir" && ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-junit "$report" "$@") 2>&1 |
    tee "$build_dir/ctest-output.log"
  local status=${PIPESTATUS[0]}
  add_results "$report" "$(basename "$build_dir")" && [ "$status" -eq 0 ]
}

# ---- Stages -----------------------------------------------------------------
# Each stage is a function that returns nonzero on failure and may set
# STAGE_DETAIL to one line for the summary.

# show_test_output BUILD_DIR TEST...: the output of passed tests as CTest
# logged it, for tests whose output is the evidence (what an install put
# where, what a new process loaded).
show_test_output() {
  local log_file="$VEXLOAD_SOURCE_DIR/$1/Testing/Temporary/LastTest.log" name
  shift
  [ -f "$log_file" ] || return 0
  for name in "$@"; do
    log "Output of $name"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " && $3 == name { found = 1; next }
      found && /^Output:/ { getline; printing = 1; next }
      printing && /^<end of output>/ { exit }
      printing { print }
    ' "$log_file" | head -n 80
  done
}

stage_build_and_test() {
  configure_and_build build -DVEXLOAD_WERROR=ON -DVEXLOAD_TESTS=ON -DVEXLOAD_BENCH=ON || return 1
  run_ctest build
  local status=$?
  show_test_output build octave.package_install python.install install install.consumer readme_examples
  return "$status"
}

stage_sanitized_unit_tests() {
  # The Octave MEX file is left out: a sanitized MEX file cannot be loaded
  # into an Octave that is not.
  configure_and_build build-asan -DVEXLOAD_WERROR=ON -DVEXLOAD_SANITIZE=address,undefined \
    -DCMAKE_BUILD_TYPE=Debug -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF -DVEXLOAD_BENCH=OFF || return 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
}

# run_gtest BINARY: runs a GoogleTest program and adds its counts to the totals.
run_gtest() {
  local binary=$1
  local report
  report="$(dirname "$binary")/gtest-results.xml"
  rm -f "$report"
  "$binary" --gtest_brief=1 --gtest_output="xml:$report" 2>&1 | tee "$(dirname "$binary")/gtest-output.log"
  local status=${PIPESTATUS[0]}
  add_results "$report" "$(basename "$binary")" && [ "$status" -eq 0 ]
}

stage_thread_sanitizer() {
  # The unit tests, among them loads of every packing on several threads at
  # once, under ThreadSanitizer: the library claims to be reentrant.
  configure_and_build build-tsan -DVEXLOAD_WERROR=ON -DVEXLOAD_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF -DVEXLOAD_BENCH=OFF -- vexload_unit_tests || return 1
  TSAN_OPTIONS=halt_on_error=1 run_gtest "$VEXLOAD_SOURCE_DIR/build-tsan/tests/vexload_unit_tests"
}

stage_fuzzing() {
  # The whole call under libFuzzer with AddressSanitizer and
  # UndefinedBehaviorSanitizer: the seed corpus and every earlier finding,
  # then a minute of fuzzing on every core; any finding fails. Long runs are
  # fuzz/run_long.sh's, outside CI.
  "$VEXLOAD_SOURCE_DIR/fuzz/run.sh" "${VEXLOAD_FUZZ_SECONDS:-60}" "${VEXLOAD_FUZZ_WORKERS:-$(nproc)}"
}

stage_valgrind() {
  # The unit tests, and Octave loading damaged files, under valgrind's memcheck.
  "$VEXLOAD_SOURCE_DIR/scripts/memcheck.sh" "$VEXLOAD_SOURCE_DIR/build"
}

# Debian keeps Wine's 64-bit program out of PATH (in /usr/lib/wine).
wine64_program() {
  local candidate
  for candidate in "$(command -v wine64 2>/dev/null)" $(dpkg -L wine64 2>/dev/null | grep '/wine64$'); do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "error: no wine64 program (Debian package wine64)" >&2
  return 1
}

stage_windows_under_wine() {
  # The library, the memory host, the unit tests, vexinfo and vexwrite built
  # for Windows with MinGW-w64 (statically linked, GoogleTest from its
  # sources), run under Wine in a fresh prefix. vexinfo's output is compared
  # byte for byte with the Linux build's. The MEX file is cross-built against
  # the MATLAB stand-in and loaded by the stand-in's host program. Wine names Linux files through the
  # locale, so it runs in a UTF-8 one.
  #
  # Every Wine program runs with address space randomization off (setarch -R):
  # see cmake/toolchains/mingw-w64-x86_64.cmake. The prefix is left to settle
  # after wineboot (wineserver -w: until the programs that wineboot started
  # have ended and the server has exited), and the server is stopped and waited
  # for before the prefix is removed. The server stays the one that Wine starts
  # on demand: a server kept alive (-p) keeps Wine's own service programs
  # alive too, and they hold the standard error of the program that started
  # them open, so CTest would wait for it without end.
  local wine server
  wine="$(wine64_program)" || return 1
  server="$(dirname "$wine")/wineserver"
  [ -x "$server" ] || { echo "error: no wineserver beside $wine" >&2; return 1; }
  local -a run_wine=(setarch -R "$wine")
  local -x WINEPREFIX WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX="$(mktemp -d)"
  local status=0
  local reference=()
  [ -x "$VEXLOAD_SOURCE_DIR/build/bin/vexinfo" ] &&
    reference=(-DVEXLOAD_REFERENCE_VEXINFO="$VEXLOAD_SOURCE_DIR/build/bin/vexinfo")
  log "Starting Wine in $WINEPREFIX"
  "${run_wine[@]}" wineboot --init && "$server" -w || status=1
  if [ "$status" -eq 0 ]; then
    configure_and_build build-windows -DVEXLOAD_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$VEXLOAD_SOURCE_DIR/cmake/toolchains/mingw-w64-x86_64.cmake" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$(IFS=';'; echo "${run_wine[*]}")" \
      -DVEXLOAD_GTEST_SOURCE_DIR=/usr/src/googletest \
      -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_BENCH=OFF "${reference[@]}" &&
      run_ctest build-windows || status=1
  fi
  "$server" -k 2>/dev/null
  "$server" -w
  rm -rf "$WINEPREFIX"
  return "$status"
}

stage_libcxx_unit_tests() {
  # clang with libc++, macOS's standard library: what only libstdc++ accepts
  # fails here. GoogleTest is built from its sources against libc++; the
  # Octave MEX file and the benchmarks, built on libstdc++, are left out.
  # vexinfo's output is compared byte for byte with the g++/libstdc++ build's
  # (the numbers are printed by each standard library's own conversions).
  local reference=()
  [ -x "$VEXLOAD_SOURCE_DIR/build/bin/vexinfo" ] &&
    reference=(-DVEXLOAD_REFERENCE_VEXINFO="$VEXLOAD_SOURCE_DIR/build/bin/vexinfo")
  configure_and_build build-libcxx -DVEXLOAD_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$VEXLOAD_SOURCE_DIR/cmake/toolchains/clang-libcxx.cmake" \
    -DVEXLOAD_GTEST_SOURCE_DIR=/usr/src/googletest \
    -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF -DVEXLOAD_BENCH=OFF "${reference[@]}" || return 1
  run_ctest build-libcxx
}

stage_oldest_gcc() {
  # g++ 11, the oldest g++ that Debian 12 offers and the oldest the documentation
  # names: the library, the unit tests and the MEX file built against the
  # MATLAB stand-in and loaded by its host program.
  configure_and_build build-gcc11 -DCMAKE_CXX_COMPILER=g++-11 -DVEXLOAD_WERROR=ON \
    -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_PYTHON=OFF -DVEXLOAD_BENCH=OFF || return 1
  run_ctest build-gcc11 -LE large
}

# The stages that run, in order, with the label the summary shows.
STAGES=(
  "stage_build_and_test:build with -Werror, unit and Octave integration tests"
  "stage_windows_under_wine:Windows build (MinGW-w64): unit, vexinfo and MATLAB stand-in tests under Wine"
  "stage_libcxx_unit_tests:unit and vexinfo tests with clang and libc++"
  "stage_oldest_gcc:unit tests and the MATLAB stand-in with g++ 11"
  "stage_sanitized_unit_tests:unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  "stage_thread_sanitizer:unit tests and concurrent loads under ThreadSanitizer"
  "stage_fuzzing:fuzzing the whole call (libFuzzer, ASan + UBSan)"
  "stage_valgrind:unit tests and Octave loads under valgrind memcheck"
)

# ---- Run ----------------------------------------------------------------------
install_packages || { echo "error: the packages could not be installed" >&2; exit 1; }
use_compiler_cache

minutes_and_seconds() { printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); }

summary=()
failed_stages=0
for entry in "${STAGES[@]}"; do
  stage="${entry%%:*}"
  label="${entry#*:}"
  log "Stage: $label"
  STAGE_DETAIL=""
  started=$SECONDS
  if "$stage"; then
    result=PASS
  else
    result=FAIL
    failed_stages=$((failed_stages + 1))
  fi
  summary+=("  $result  $label${STAGE_DETAIL:+ ($STAGE_DETAIL)}, $(minutes_and_seconds $((SECONDS - started)))")
done

# A stage that failed before its tests ran counts as one failure.
counted_failures=$TESTS_FAILED
[ "$failed_stages" -gt 0 ] && [ "$counted_failures" -eq 0 ] && counted_failures=$failed_stages

echo
echo "==== vexload test suite ===="
if [ "${#SKIPPED_TESTS[@]}" -gt 0 ]; then
  echo "Skipped, with the reason each test gave:"
  printf '  SKIP  %s\n' "${SKIPPED_TESTS[@]}"
fi
printf '%s\n' "${summary[@]}"
command -v ccache >/dev/null 2>&1 &&
  echo "Compiler cache: $(ccache --print-stats 2>/dev/null | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 } $1 == "cache_miss" { misses = $2 } END { printf "%d hits, %d misses", hits, misses }')"
if [ "$failed_stages" -eq 0 ]; then
  echo "All ${#STAGES[@]} stages passed."
else
  echo "$failed_stages of ${#STAGES[@]} stages FAILED."
fi
echo "Summary: $TESTS_PASSED passed, $counted_failures failed, $TESTS_SKIPPED skipped"
[ "$failed_stages" -eq 0 ]
