#!/usr/bin/env bash
# .ci/run in a scratch copy of its own, with stand-ins for every program it
# calls (scripts/setup, scripts/test-db-servers, cmake, ctest, clang++): each
# case makes one call fail and checks that the run ends there with a non-zero
# exit naming its stage, and that a run where nothing fails passes. The
# README's test command is a chain of four commands; a failure in any of them
# must end CI, not only one of its last. Also checks that .ci/run runs that
# command as the README writes it.
#   run_test.sh WORK_DIR [CI_SCRIPT]   (CI_SCRIPT defaults to .ci/run)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$1
script=${2:-$source_dir/.ci/run}
status=0
case_failed=0
fail() { echo "FAIL: $*"; case_failed=1; status=1; }

readme_line=$(grep -m1 -x 'scripts/setup && .* && ctest --preset default .*' "$source_dir/README.md")
sed 's/^[[:space:]]*//' "$script" | grep -qxF "$readme_line" ||
  { echo "FAIL: .ci/run does not run the README's test command: $readme_line"; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin"
# The stand-in: reads its input (clang++ is handed its source on a pipe),
# logs its call (to CI_CALLS), and fails (exit 3) when the call is the one
# named by CI_FAIL_CALL.
cat > "$work/bin/stand-in" <<'EOF'
#!/bin/sh
while IFS= read -r _; do :; done
call="${0##*/} $*"
echo "$call" >> "$CI_CALLS"
[ "$call" != "$CI_FAIL_CALL" ] || exit 3
exit 0
EOF
chmod +x "$work/bin/stand-in"
for tool in cmake ctest clang++; do ln -s stand-in "$work/bin/$tool"; done

jobs=$(nproc)
# Call that fails | the stage the run must name ("" = none fails).
cases=(
  "|"
  "setup |setup"
  "cmake --preset default|build and test (README)"
  "cmake --build --preset default|build and test (README)"
  "ctest --preset default -j $jobs|build and test (README)"
  "cmake --preset asan|sanitizers"
  "ctest --preset asan -j $jobs|sanitizers"
  "cmake --build --preset fuzz|fuzz"
)
for c in "${cases[@]}"; do
  call=${c%%|*} stage=${c#*|}
  tree=$work/tree
  rm -rf "$tree"
  mkdir -p "$tree/.ci" "$tree/scripts"
  cp "$script" "$tree/.ci/run"
  chmod +x "$tree/.ci/run"
  ln -s ../../bin/stand-in "$tree/scripts/setup"
  ln -s ../../bin/stand-in "$tree/scripts/test-db-servers"
  rc=0 case_failed=0
  out=$(cd "$tree" && CI_CALLS=$work/calls CI_FAIL_CALL=$call PATH=$work/bin:$PATH \
    .ci/run 2>&1 </dev/null) || rc=$?
  last=$(grep -v '^test-db-servers ' "$work/calls" | tail -n 1)
  rm -f "$work/calls"
  if [ -z "$call" ]; then
    [ "$rc" -eq 0 ] || fail "nothing fails: exit $rc"
    printf '%s\n' "$out" | tail -n 1 | grep -q '^CI: all stages passed' ||
      fail "nothing fails: the run does not end with \"CI: all stages passed\""
  else
    [ "$rc" -ne 0 ] || fail "\"$call\" fails: exit 0"
    printf '%s\n' "$out" | grep -qF "CI: stage \"$stage\" failed" ||
      fail "\"$call\" fails: the run does not say that stage \"$stage\" failed"
    ! printf '%s\n' "$out" | grep -q '^CI: all stages passed' ||
      fail "\"$call\" fails: the run says all stages passed"
    [ "$last" = "$call" ] || fail "\"$call\" fails: the run goes on to \"$last\""
  fi
  if [ "$case_failed" -eq 1 ]; then
    echo "--- exit $rc, output:"
    printf '%s\n' "$out"
    echo "---"
  fi
done
[ "$status" -ne 0 ] || echo "all cases passed"
exit "$status"
