#!/bin/bash
# A folder README's test command ("ctest ... -R 'PATTERN'") runs every test of
# the folder: each GoogleTest suite under tests/<folder>/ must match the
# pattern. Prints every suite a README misses.
# Usage: readme-tests-test.sh SOURCE_DIR
#        readme-tests-test.sh --self-test   (a planted miss must fail the check)
set -u
if [ "${1:-}" = --self-test ]; then
  tree=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-readme-test.XXXXXX") || exit 2
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/kestrumapi" "$tree/tests/kestrumapi"
  printf "    cd build && ctest -R '^(Alpha|Beta)[A-Za-z]*\\.|/Gamma\\.'\n" >"$tree/kestrumapi/README.md"
  printf 'TEST(AlphaOne, A) {}\nTEST_F(BetaFixture, B) {}\nTEST_P(Gamma, C) {}\nINSTANTIATE_TEST_SUITE_P(All, Gamma, x);\n' \
    >"$tree/tests/kestrumapi/ok.cpp"
  bash "$0" "$tree" || { echo "self-test: a complete pattern was refused" >&2; exit 1; }
  for planted in 'TEST(Delta, D) {}' '  TEST_F(Epsilon, E) {}' 'INSTANTIATE_TEST_SUITE_P(Some, Zeta, x);'; do
    printf '%s\n' "$planted" >"$tree/tests/kestrumapi/planted.cpp"
    if bash "$0" "$tree" 2>/dev/null; then
      echo "self-test: a README that misses '$planted' passed" >&2
      exit 1
    fi
  done
  exit 0
fi
root=${1:?source dir}
cd "$root" || exit 2

# The names CTest gives a folder's tests, one per suite: "Suite.x" for TEST
# and TEST_F, "Prefix/Suite.x/0" for TEST_P (one line per instantiation).
test_names() {
  local dir=$1 files
  files=$(find "$dir" -name '*.cpp')
  [ -n "$files" ] || return 0
  # shellcheck disable=SC2086
  sed -n 's/^ *\(TYPED_\)\{0,1\}TEST\(_F\)\{0,1\}( *\([A-Za-z0-9_]*\) *,.*/\3.x/p' $files | sort -u
  # shellcheck disable=SC2086
  sed -n 's/^ *INSTANTIATE_TEST_SUITE_P( *\([A-Za-z0-9_]*\) *, *\([A-Za-z0-9_]*\).*/\1\/\2.x\/0/p' $files | sort -u
}

status=0
checked=0
while IFS= read -r readme; do
  folder=${readme%/README.md}
  tests=tests/$folder
  [ -d "$tests" ] || continue
  # The pattern is the quoted argument of -R on the README's ctest line.
  pattern=$(grep -o "ctest .*-R '[^']*'" "$readme" | head -1 | sed "s/.*-R '\\([^']*\\)'.*/\\1/")
  [ -n "$pattern" ] || continue
  checked=$((checked + 1))
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if ! [[ $name =~ $pattern ]]; then
      echo "$readme: its test command misses ${name%.x*}" >&2
      status=1
    fi
  done < <(test_names "$tests")
done < <(find kestrumapi terminal simulator platform common include -name README.md 2>/dev/null | sort)

if [ "$checked" -eq 0 ]; then
  echo "no README with a ctest -R line found" >&2
  exit 1
fi
exit $status
