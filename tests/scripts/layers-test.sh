#!/bin/bash
# Each folder uses only the folders below it: no source of a folder includes a
# header of a folder above it (or of a neighbour it must not know), and no
# CMakeLists of it links such a folder's library. Prints every offence.
# Usage: layers-test.sh SOURCE_DIR
set -u
root=${1:?source dir}
cd "$root" || exit 2

# folder: the folders it must not name
declare -A forbidden=(
  [common]="platform/win platform/net platform/ctp platform/zephsvr kestrumapi include terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [platform/win]="kestrumapi include terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [platform/net]="kestrumapi include terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [platform/ctp]="kestrumapi include terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [platform/zephsvr]="kestrumapi include terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [kestrumapi]="terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [simulator]="kestrumapi terminal/core terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [terminal/core]="terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app"
  [terminal/backoffice]="terminal/shell terminal/trading terminal/admin terminal/app"
  [terminal/shell]="terminal/backoffice terminal/trading terminal/admin terminal/app"
  [terminal/trading]="terminal/backoffice terminal/admin terminal/app"
  [terminal/admin]="terminal/backoffice terminal/trading terminal/app"
)

# The headers a folder offers (its own and those made from its schemas) and
# the libraries it builds.
headers_of() {
  find "$1" -name '*.h' -printf '%f\n'
  find "$1" -name '*.proto' -printf '%f\n' | sed 's/\.proto$/.pb.h/'
}
targets_of() {
  find "$1" -name CMakeLists.txt -exec sed -n 's/^ *add_library(\([A-Za-z0-9_]*\).*/\1/p' {} +
}

declare -A headers targets
for folder in common include kestrumapi simulator platform/win platform/net platform/ctp platform/zephsvr terminal/core \
  terminal/backoffice terminal/shell terminal/trading terminal/admin terminal/app; do
  [ -d "$folder" ] || continue
  headers[$folder]=$(headers_of "$folder" | sort -u)
  targets[$folder]=$(targets_of "$folder")
done

failures=0
for folder in "${!forbidden[@]}"; do
  [ -d "$folder" ] || continue
  # Every quoted include and schema import of the folder, as file:line:"name".
  uses=$(grep -rnoE --include='*.h' --include='*.cpp' --include='*.proto' '^(#include|import) "([^"]*/)?[^"/]*"' "$folder" |
    sed -E 's/:(#include|import) "([^"]*\/)?/:"/')
  links=$(find "$folder" -name CMakeLists.txt -exec grep -nH . {} + | grep -v '^[^:]*:[0-9]*: *#')
  for upper in ${forbidden[$folder]}; do
    [ -d "$upper" ] || continue
    # A name the folder has itself is its own.
    names=$(comm -23 <(echo "${headers[$upper]}") <(echo "${headers[$folder]}") | sed 's/.*/"&"/')
    hits=$([ -n "$names" ] && echo "$uses" | grep -F -- "$names")
    if [ -n "$hits" ]; then
      echo "$folder includes headers of $upper:"
      echo "$hits"
      failures=$((failures + 1))
    fi
    hits=$([ -n "${targets[$upper]}" ] && echo "$links" | grep -wF -- "${targets[$upper]}")
    if [ -n "$hits" ]; then
      echo "$folder links libraries of $upper:"
      echo "$hits"
      failures=$((failures + 1))
    fi
  done
done
# The trading store's maps and queues are its own: outside terminal/core the
# terminal names none of the members the store guards with a lock.
store_members=$(sed -nE 's/^ *(mutable )?(CLockMap<.*>|std::(unordered_)?map<.*>|std::(recursive_)?mutex|std::vector<CST::[A-Za-z]*>|AccountState) (m_[A-Za-z]+);.*/\5/p' \
  terminal/core/GlobleData.h | sort -u | paste -sd'|')
hits=$([ -n "$store_members" ] && grep -rnwE --include='*.h' --include='*.cpp' -- "$store_members" terminal | grep -v '^terminal/core/')
if [ -n "$hits" ]; then
  echo "terminal names the store's own members outside terminal/core:"
  echo "$hits"
  failures=$((failures + 1))
fi

echo "$failures offence(s)"
[ "$failures" -eq 0 ]
