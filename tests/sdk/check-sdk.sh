#!/usr/bin/env bash
# check-sdk.sh BUILD_DIR CONSUMER_SRC WORK_DIR CMAKE
set -euo pipefail
build=$1 src=$2 work=$3 cmake=$4
rm -rf "$work"
"$cmake" --install "$build" --prefix "$work/sdk" >/dev/null
"$cmake" -S "$src" -B "$work/consumer" -DKESTRUM_SDK="$work/sdk" >/dev/null
"$cmake" --build "$work/consumer" >/dev/null
# In the work folder: the library writes its log folder where it runs.
cd "$work" && "$work/consumer/sdk_consumer"
