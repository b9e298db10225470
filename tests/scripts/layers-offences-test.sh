#!/bin/bash
# The layers check fails on every kind of offence: each row below is planted,
# alone, in a copy of the source tree, and layers-test.sh must fail on it and
# name the offence and the file. The copy as it is passes, and so do the rows
# of allowed uses.
# Usage: layers-offences-test.sh SOURCE_DIR
set -u
src=${1:?source dir}
check=$(dirname "$0")/layers-test.sh

tmp=$(mktemp -d /tmp/kestrum-layers-test-XXXXXX) || exit 2
trap 'rm -rf "$tmp"' EXIT
tree=$tmp/tree
mkdir "$tree"
tar -C "$src" -cf - CMakeLists.txt include common platform kestrumapi simulator terminal | tar -C "$tree" -xf - || exit 2

failed=0
fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

# Runs the check on the tree with one sed script applied to one file (made
# when missing), then puts the file back. Its output in $tmp/out, status in rc.
planted() {
  local file=$tree/$1 script=$2 existed=
  if [ -e "$file" ]; then
    existed=1
    cp -p "$file" "$tmp/saved"
  else
    : >"$file"
  fi
  # An empty file has no line for "$a": give it one.
  [ -s "$file" ] || echo >"$file"
  sed -i -e "$script" "$file"
  rc=0
  bash "$check" "$tree" >"$tmp/out" 2>&1 || rc=$?
  if [ -n "$existed" ]; then cp -p "$tmp/saved" "$file"; else rm -f "$file"; fi
}

rc=0
bash "$check" "$tree" >"$tmp/out" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "the tree as it is does not pass: $(cat "$tmp/out")"

# offence the check must report | file planted in | sed script that plants it
offences=$(
  cat <<'EOF'
kestrumapi includes headers of simulator:|kestrumapi/Planted.cpp|$a #include "front/SimServer.h"
terminal/core includes headers of simulator:|terminal/core/Planted.cpp|$a #include "front/SimServer.h"
terminal/app includes headers of simulator:|terminal/app/Planted.cpp|$a #include "front/SimServer.h"
include includes headers of terminal/core:|include/Planted.cpp|$a #include "GlobleData.h"
terminal/demo includes headers of terminal/app:|terminal/demo/Planted.cpp|$a #include "MainFrame.h"
terminal/res includes headers of terminal/shell:|terminal/res/Planted.cpp|$a #include "ShellMessages.h"
terminal/shell includes headers of terminal/trading:|terminal/shell/Planted.cpp|$a #include "BatchCancelOrderDlg.h"
common includes headers of terminal/core:|common/Planted.cpp|$a #include <GlobleData.h>
platform/net includes headers of kestrumapi:|platform/net/Planted.h|$a \    #include "KestrumApi.h"
platform/win includes headers of terminal/shell:|platform/win/Planted.cpp|$a #  include "../../terminal/shell/ShellMessages.h"
platform/zephsvr includes headers of terminal/core:|platform/zephsvr/HFT.proto|/^package/a import "Config.proto";
kestrumapi includes headers of terminal/core:|kestrumapi/Planted.cpp|$a #include <core/Config.pb.h>
terminal/core links or names targets of simulator:|terminal/core/CMakeLists.txt|$a target_link_libraries(kestrum_core PRIVATE kestrumsim)
include links or names targets of terminal/core:|include/CMakeLists.txt|$a target_link_libraries(cst_text PUBLIC kestrum_core)
terminal/demo links or names targets of terminal/app:|terminal/demo/CMakeLists.txt|$a target_link_libraries(kestrum-demo-config PRIVATE kestrum_app)
kestrumapi links or names targets of simulator:|kestrumapi/CMakeLists.txt|$a \  target_link_libraries(kestrumapi PRIVATE kestrumsim)
simulator links or names targets of terminal/app:|simulator/CMakeLists.txt|$a add_dependencies(kestrum-sim Kestrum)
terminal/core links or names targets of terminal/demo:|terminal/core/CMakeLists.txt|$a target_compile_definitions(kestrum_core PRIVATE TOOL="$<TARGET_FILE:kestrum-demo-config>")
simulator/backoffice includes headers of simulator:|simulator/backoffice/Planted.cpp|$a #include "front/TradeFront.h"
simulator/auth includes headers of simulator:|simulator/auth/Planted.h|$a #include "exchange/SimExchange.h"
simulator/auth includes headers of simulator/state:|simulator/auth/Planted.cpp|$a #include "state/StateWriter.h"
simulator/auth links or names targets of simulator:|simulator/auth/CMakeLists.txt|$a target_link_libraries(kestrumsim_auth PRIVATE kestrumsim)
terminal names the store's own members outside terminal/core:|terminal/trading/Planted.cpp|$a int n = store.m_mapOrder.Size();
terminal/extra has no place in the layers|CMakeLists.txt|/^set(KESTRUM_DIRS/a \  terminal/extra
EOF
)
while IFS='|' read -r expected file script; do
  planted "$file" "$script"
  if [ "$rc" = 0 ]; then
    fail "passed with: $file: $script"
  elif ! grep -qF -- "$expected" "$tmp/out"; then
    fail "not reported as \"$expected\" ($file: $script): $(cat "$tmp/out")"
  elif [ "$file" != CMakeLists.txt ] && ! grep -qF -- "$file:" "$tmp/out"; then
    fail "$file not named ($script): $(cat "$tmp/out")"
  else
    echo "fails as it should: $expected ($file)"
  fi
done <<<"$offences"

# Uses that are allowed: none of them fails the check.
allowed=$(
  cat <<'EOF'
terminal/app/Planted.cpp|$a #include <GlobleData.h>
terminal/trading/Planted.cpp|$a \  #include "ShellMessages.h"
terminal/demo/Planted.cpp|$a #include "Config.h"
kestrumapi/Planted.cpp|$a #include "CST.pb.h"
simulator/Planted.cpp|$a #include "../platform/net/FramedServer.h"
terminal/core/CMakeLists.txt|$a install(FILES Planted.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrumsim)
EOF
)
while IFS='|' read -r file script; do
  planted "$file" "$script"
  if [ "$rc" = 0 ]; then
    echo "passes as it should: $file: $script"
  else
    fail "an allowed use failed ($file: $script): $(cat "$tmp/out")"
  fi
done <<<"$allowed"

echo "$failed failure(s)"
[ "$failed" -eq 0 ]
