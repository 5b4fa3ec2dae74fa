#!/usr/bin/env bash
# Runs the tests that read tests/data (the digest vectors and the treelens
# samples) once with the whole folder and then once without each file or
# folder of third-party data that debian/copyright names (a paragraph whose
# Files lie under tests/data/), and once without all of them, through
# copies of tests/data in a scratch folder (TARNWICK_TEST_DATA_DIR).  Every
# run must pass; without an entry, the tests that need it must skip naming
# it, and no other test may skip.  The samples, the project's own, are
# read in the last run only: none of the other entries is theirs.  The
# source tree is only read (it may be read-only, a packager's unpacked
# tarball): the copies take their owner's write permission, so that the
# entries can be removed from them and the copies themselves at the end.
#   data_removed.sh SOURCE_DIR DIGEST_TEST TREELENS_CLI_TEST
set -euo pipefail
source="$1" digest_test="$2" treelens_test="$3"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" && rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The third-party entries: each Files pattern under tests/data/ of
# debian/copyright, as a path relative to tests/data ("nist-cavp/*" is the
# folder nist-cavp).
entries=()
while read -r pattern; do
  entry="${pattern#tests/data/}"
  entry="${entry%/\*}"
  [[ -e $source/tests/data/$entry ]] || fail "debian/copyright names $pattern, which is not in the tree"
  entries+=("$entry")
done < <(sed -n 's/^Files: *//p' "$source/debian/copyright" | tr ' ' '\n' | grep '^tests/data/')
[[ ${#entries[@]} -gt 0 ]] || fail "debian/copyright names no third-party data under tests/data"

# run_suites NAME SAMPLES REMOVED...: the digest vectors, and if SAMPLES
# is "samples" the treelens samples too, over a copy of tests/data without
# the entries REMOVED; the output goes to $work/NAME.log.
run_suites() {
  local name="$1" samples="$2" data="$work/$1" status=0
  shift 2
  cp -R "$source/tests/data" "$data"
  chmod -R u+w "$data"
  for entry in "$@"; do rm -rf "${data:?}/$entry"; done
  : > "$work/$name.log"
  TARNWICK_TEST_DATA_DIR="$data" "$digest_test" \
    --gtest_filter='Rfc4231.*:*Nist*:Wycheproof.*' >> "$work/$name.log" 2>&1 || status=$?
  if [[ $samples == samples ]]; then
    TARNWICK_TEST_DATA_DIR="$data" "$treelens_test" \
      --gtest_filter='TreelensSamples.*' >> "$work/$name.log" 2>&1 || status=$?
  fi
  if [[ $status -ne 0 ]]; then
    cat "$work/$name.log"
    fail "the tests failed without: ${*:-nothing}"
  fi
}

# The reasons given for skipped tests, one line each.
skip_reasons() { grep -A1 ': Skipped$' "$1" | grep -v -e ': Skipped$' -e '^--$' || true; }

run_suites whole digest
[[ -z $(skip_reasons "$work/whole.log") ]] || fail "tests skipped with all data present: $(skip_reasons "$work/whole.log")"
grep -q '^\[  PASSED  \] [1-9]' "$work/whole.log" || fail "no test ran"
echo "all data: $(grep -c -E '^\[       OK \] .* \([0-9]+ ms\)$' "$work/whole.log") tests passed, none skipped"

for entry in "${entries[@]}"; do
  name="without-${entry//\//-}"
  run_suites "$name" digest "$entry"
  reasons="$(skip_reasons "$work/$name.log")"
  [[ -n $reasons ]] || fail "without $entry no test skipped"
  if grep -v -F "third-party test data $entry" <<< "$reasons" >&2; then
    fail "without $entry, tests skipped for other reasons"
  fi
  echo "without $entry: $(grep -c -E '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$work/$name.log") skipped," \
    "$(grep -c -E '^\[       OK \] .* \([0-9]+ ms\)$' "$work/$name.log") passed"
done

run_suites without-all samples "${entries[@]}"
echo "without all third-party data: $(grep -c -E '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$work/without-all.log") skipped," \
  "$(grep -c -E '^\[       OK \] .* \([0-9]+ ms\)$' "$work/without-all.log") passed"
