#!/bin/bash
# Each folder uses only the folders below it: no source of a folder includes a
# header (or imports a schema) of a folder it may not use, and no CMakeLists
# of it names such a folder's library or program. Every folder the build adds
# has a place here. Prints every offence.
# Usage: layers-test.sh SOURCE_DIR
set -u
set -f  # words of sources and CMakeLists are split, never globbed
root=${1:?source dir}
cd "$root" || exit 2

platform="platform/win platform/net platform/ctp platform/zephsvr"
# folder: the folders it may use; every other folder of this table is off limits.
declare -A allowed=(
  [include]=""
  [common]=""
  [platform/win]="common $platform"
  [platform/net]="common $platform"
  [platform/ctp]="common $platform"
  [platform/zephsvr]="common $platform"
  [kestrumapi]="include common $platform"
  [simulator/auth]="common"
  [simulator/state]="common"
  [simulator/backoffice]="include common $platform simulator/auth simulator/state"
  [simulator]="include common $platform simulator/auth simulator/state simulator/backoffice"
  [terminal/core]="include common $platform kestrumapi"
  [terminal/backoffice]="include common $platform kestrumapi terminal/core"
  [terminal/res]=""
  [terminal/shell]="include common $platform kestrumapi terminal/core terminal/res"
  [terminal/trading]="include common $platform kestrumapi terminal/core terminal/res terminal/shell"
  [terminal/admin]="include common $platform kestrumapi terminal/core terminal/res terminal/shell"
  [terminal/demo]="include common $platform kestrumapi terminal/core"
  [terminal/app]="include common $platform kestrumapi terminal/core terminal/backoffice terminal/res terminal/shell
                  terminal/trading terminal/admin"
)
folders=()
for folder in $(printf '%s\n' "${!allowed[@]}" | sort); do
  [ -d "$folder" ] && folders+=("$folder")
done

failures=0
offence() {
  printf '%s\n' "$@"
  failures=$((failures + 1))
}

# Every folder the build adds has a row above: a new folder is not left unchecked.
for dir in $(sed -n '/^set(KESTRUM_DIRS/,/)/{/^set(/d;/)/d;p}' CMakeLists.txt); do
  [ -n "${allowed[$dir]+set}" ] || offence "$dir has no place in the layers (give it a row in layers-test.sh)"
done

# The folder of the table that holds path, in $at ("" for none): the
# innermost, so that simulator/auth is not taken for simulator (the folders
# are sorted, a folder before those inside it).
folder_of() {
  local f
  at=
  for f in "${folders[@]}"; do
    [[ $1 == "$f"/* ]] && at=$f
  done
}
# May folder $1 use folder $2?
may_use() {
  [ "$1" = "$2" ] && return 0
  local f
  for f in ${allowed[$1]}; do [ "$f" = "$2" ] && return 0; done
  return 1
}

# The names each folder offers: its headers, its schemas and the headers made
# from them; and the libraries and programs it builds.
declare -A owners makers
while read -r path; do
  folder_of "$path"
  folder=$at
  name=${path##*/}
  names=("$name")
  [[ $name == *.proto ]] && names+=("${name%.proto}.pb.h")
  for name in "${names[@]}"; do
    [[ " ${owners[$name]:-} " == *" $folder "* ]] || owners[$name]+=" $folder"
  done
done < <(find "${folders[@]}" \( -name '*.h' -o -name '*.hpp' -o -name '*.proto' \) -print)
while IFS=: read -r path target; do
  folder_of "$path"
  makers[$target]=$at
done < <(find "${folders[@]}" -name CMakeLists.txt -exec grep -HE '^[[:space:]]*add_(library|executable)\(' {} + |
  sed -E 's/^([^:]*):[[:space:]]*add_(library|executable)\(([A-Za-z0-9_.+-]+).*/\1:\3/')

# Offences by "folder|upper|kind", each with its lines.
declare -A found
note() {
  local key="$1|$2|$3"
  found[$key]+="${found[$key]:+$'\n'}$4"
}

# Every include (quoted or angled, indented or not) and schema import, its
# name taken without its path. A name the folder has itself is its own.
use_form='^([^:]+):[0-9]+:.*[<"]([^">]*/)?([^">/]+)[">]$'
while IFS= read -r use; do
  [[ $use =~ $use_form ]] || continue
  path=${BASH_REMATCH[1]}
  name=${BASH_REMATCH[3]}
  folder_of "$path"
  folder=$at
  [[ " ${owners[$name]:-} " == *" $folder "* ]] && continue
  for upper in ${owners[$name]:-}; do
    may_use "$folder" "$upper" || note "$folder" "$upper" includes "$use"
  done
done < <(
  find "${folders[@]}" \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -exec \
    grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*[">]' {} +
  find "${folders[@]}" -name '*.proto' -exec \
    grep -HnoE '^[[:space:]]*import[[:space:]]+((public|weak)[[:space:]]+)?"[^"]*"' {} +
)

# Every target named on a CMakeLists line that is not a comment (words of
# paths left out: a folder's name in a path is not its library).
while IFS= read -r line; do
  [[ $line =~ ^([^:]+):[0-9]+:(.*)$ ]] || continue
  path=${BASH_REMATCH[1]}
  text=${BASH_REMATCH[2]}
  [[ $text =~ ^[[:space:]]*# ]] && continue
  folder_of "$path"
  folder=$at
  for token in $text; do
    [[ $token == */* ]] && continue
    for word in ${token//[^A-Za-z0-9_.+-]/ }; do
      upper=${makers[$word]:-}
      [ -n "$upper" ] && ! may_use "$folder" "$upper" && note "$folder" "$upper" links "$line"
    done
  done
done < <(find "${folders[@]}" -name CMakeLists.txt -exec grep -nH . {} +)

for key in $(printf '%s\n' "${!found[@]}" | sort); do
  IFS='|' read -r folder upper kind <<<"$key"
  if [ "$kind" = includes ]; then
    offence "$folder includes headers of $upper:" "${found[$key]}"
  else
    offence "$folder links or names targets of $upper:" "$(sort -u <<<"${found[$key]}")"
  fi
done

# The trading store's maps and queues are its own: outside terminal/core the
# terminal names none of the members the store guards with a lock.
store_members=$(sed -nE 's/^ *(mutable )?(CLockMap<.*>|std::(unordered_)?map<.*>|std::(recursive_)?mutex|std::vector<CST::[A-Za-z]*>|AccountState) (m_[A-Za-z]+);.*/\5/p' \
  terminal/core/GlobleData.h | sort -u | paste -sd'|')
hits=$([ -n "$store_members" ] && grep -rnwE --include='*.h' --include='*.cpp' -- "$store_members" terminal | grep -v '^terminal/core/')
[ -z "$hits" ] || offence "terminal names the store's own members outside terminal/core:" "$hits"

echo "$failures offence(s)"
[ "$failures" -eq 0 ]
