#!/usr/bin/env bash
# demo-test.sh CASE SOURCE_DIR BUILD_DIR KESTRUM
# Runs scripts/demo as a user does (offscreen, with the programs already built)
# and watches it from outside, on three ports that are free on this machine (a
# busy machine or a parallel run never makes a case skip).
#   up_and_down   the ports answer; SIGTERM to the terminal stops the simulator,
#                 frees the ports, and the terminal and the demo exit with 0;
#                 the build's bin/config is left as it was
#   demo_stopped  SIGTERM to the demo (as Ctrl+C does) stops terminal and simulator
#   unclean_exit  a stand-in terminal that exits 66 on SIGTERM (as a sanitizer
#                 build does when it reports) fails the checks of the others
#   second_run    a second run copies no shipped file over the folder's own
#   port_in_use   one port held: the demo names it and starts nothing
#   no_display    no display: the demo refuses and starts nothing
set -euo pipefail
case_name=$1 src=$2 build=$3 kestrum=$4
# The demo back office's trader: the one of the shipped data.
trader=$(awk '$1 == "trader" { print $2; exit }' "$src/simulator/data/backoffice.txt")
[ -n "$trader" ] || { echo "no trader in $src/simulator/data/backoffice.txt"; exit 1; }

tmp=$(mktemp -d /tmp/kestrum-demo-test-XXXXXX)
work=$tmp/work
demo_pid=
sim_pid=
holder_pid=

running() {
  local stat
  stat=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}
port_open() { timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }

finish() {
  local pid
  # Whatever a failed case left running, by pid: the terminal, the demo, its
  # simulator, the port holder.
  if [ -s "$tmp/kestrum.pid" ]; then
    pid=$(<"$tmp/kestrum.pid")
    running "$pid" && kill -KILL "$pid" 2>/dev/null
  fi
  for pid in $demo_pid $sim_pid $holder_pid; do
    if running "$pid"; then
      kill -TERM "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  rm -rf "$tmp"
}
trap 'finish || true' EXIT

die() {
  echo "FAILED ($case_name): $*"
  echo "--- demo output"
  cat "$tmp/demo.out" 2>/dev/null || true
  echo "--- kestrum-sim.log"
  cat "$work/kestrum-sim.log" 2>/dev/null || true
  exit 1
}

# Three distinct ports nothing listens on, drawn from the range below the
# kernel's ephemeral ports.
pick_ports() {
  local p
  ports=()
  while [ ${#ports[@]} -lt 3 ]; do
    p=$((20000 + RANDOM % 12000))
    case " ${ports[*]} " in *" $p "*) continue ;; esac
    port_open "$p" || ports+=("$p")
  done
  demo_env=(KESTRUM_DEMO_NO_BUILD=1 KESTRUM_BUILD_DIR="$build" KESTRUM_DEMO_DIR="$work"
            KESTRUM_PROGRAM="$tmp/kestrum" QT_QPA_PLATFORM=offscreen KESTRUM_DEMO_PORTS="${ports[*]}")
}
pick_ports

# The stand-in for a terminal that reports a fault as it ends.
if [ "$case_name" = unclean_exit ]; then
  kestrum=$tmp/exits-66
  cat >"$kestrum" <<'STUB'
#!/usr/bin/env bash
trap 'kill "$idle" 2>/dev/null; echo "stand-in terminal: a fault report"; exit 66' TERM
sleep 600 &
idle=$!
wait "$idle"
STUB
  chmod +x "$kestrum"
fi

# The real terminal, behind a parent that notes its pid and its exit status.
cat >"$tmp/kestrum" <<EOF
#!/usr/bin/env bash
"$kestrum" &
pid=\$!
echo "\$pid" >"$tmp/kestrum.pid"
trap 'kill -TERM "\$pid" 2>/dev/null' TERM
while :; do
  st=0
  wait "\$pid" || st=\$?
  [ -e "/proc/\$pid" ] || break
done
echo "\$st" >"$tmp/kestrum.status"
exit "\$st"
EOF
chmod +x "$tmp/kestrum"

start_demo() {
  rm -f "$tmp/kestrum.pid" "$tmp/kestrum.status"
  env "${demo_env[@]}" "$src/scripts/demo" >"$tmp/demo.out" 2>&1 &
  demo_pid=$!
}

# True once process $1 has a handler for SIGTERM: the terminal closes itself
# on the signal only from then on (before, the signal ends it as any program).
handles_term() {
  local mask
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && (((16#$mask >> 14) & 1))
}

# Until the terminal runs, ready to close itself on SIGTERM, and the three
# ports answer (bounded: 120 s). A port taken by someone else between the pick
# and the simulator's start is a shared machine, not a fault: the demo starts
# again on other ports (three times at most).
wait_up() {
  local i port all retries=0
  for ((i = 0; i < 1200; i++)); do
    if ! running "$demo_pid"; then
      if grep -q 'cannot listen\|in use' "$work/kestrum-sim.log" "$tmp/demo.out" 2>/dev/null &&
        [ $retries -lt 3 ]; then
        retries=$((retries + 1))
        wait "$demo_pid" 2>/dev/null || true
        echo "a port was taken meanwhile: trying other ports"
        pick_ports
        start_demo
        continue
      fi
      die "the demo ended before it was up"
    fi
    if [ -s "$tmp/kestrum.pid" ] && handles_term "$(<"$tmp/kestrum.pid")"; then
      all=1
      for port in "${ports[@]}"; do port_open "$port" || all=; done
      [ -n "$all" ] && return 0
    fi
    sleep 0.1
  done
  die "the demo was not up within 120 s"
}

# Waits for the demo to end (bounded: 60 s); its exit status in demo_rc.
wait_demo() {
  local i
  for ((i = 0; i < 600; i++)); do
    running "$demo_pid" || break
    sleep 0.1
  done
  running "$demo_pid" && die "the demo did not end within 60 s"
  demo_rc=0
  wait "$demo_pid" || demo_rc=$?
  demo_pid=
}

# Pid of the demo's child running kestrum-sim.
sim_of_demo() {
  local f line fields pid sim
  sim=$(readlink -f "$build/bin/kestrum-sim")
  for f in /proc/[0-9]*/stat; do
    { line=$(<"$f"); } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[1]}" = "$demo_pid" ] || continue
    pid=${f#/proc/}
    pid=${pid%/stat}
    [ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" = "$sim" ] && echo "$pid" && return 0
  done
  return 1
}

# Checks of a demo that is up; leaves the simulator's pid in sim_pid.
check_up() {
  local kpid
  kpid=$(<"$tmp/kestrum.pid")
  [ "$(readlink -f "/proc/$kpid/cwd")" = "$(readlink -f "$work")" ] ||
    die "the terminal does not run in the working folder"
  sim_pid=$(sim_of_demo) || die "no kestrum-sim under the demo"
  grep -q "$trader / 123456" "$tmp/demo.out" || die "the trader login is not printed"
  grep -q "port=\"${ports[0]}\"" "$work/config/tradeaddressconfig.xml" &&
    grep -q "port=\"${ports[1]}\"" "$work/config/tradeaddressconfig.xml" &&
    grep -q "port=\"${ports[2]}\"" "$work/config/loginconfig.xml" ||
    die "the copied settings do not point at the simulator's ports"
}

# The first fault once the demo has ended with status $1; nothing when all is
# well. Only the terminal's own clean exit (0) passes: a status that the demo
# merely passes on, a sanitizer's report among them, does not.
down_fault() {
  local port status
  [ -s "$tmp/kestrum.status" ] || { echo "the terminal did not end" && return; }
  status=$(<"$tmp/kestrum.status")
  [ "$status" = 0 ] || { echo "the terminal did not exit cleanly: status $status" && return; }
  [ "$1" = "$status" ] || { echo "demo status $1, terminal status $status" && return; }
  ! running "$sim_pid" || { echo "kestrum-sim still runs" && return; }
  for port in "${ports[@]}"; do
    ! port_open "$port" || { echo "port $port still answers" && return; }
  done
}

# Checks once the demo has ended with status $1.
check_down() {
  local fault
  fault=$(down_fault "$1")
  [ -z "$fault" ] || die "$fault"
}

# The program folder's settings and layouts, as one hash.
program_config_hash() {
  (cd "$build/bin/config" && find . -type f -print0 | sort -z | xargs -0 sha256sum) | sha256sum
}

# One demo run from start to the terminal's end by SIGTERM; the program
# folder's config is the same before and after (the terminal writes only into
# its working folder).
run_up_and_down() {
  local before
  before=$(program_config_hash)
  start_demo
  wait_up
  check_up
  kill -TERM "$(<"$tmp/kestrum.pid")"
  wait_demo
  check_down "$demo_rc"
  [ "$before" = "$(program_config_hash)" ] || die "the demo changed $build/bin/config"
}

case $case_name in
  up_and_down)
    run_up_and_down
    ;;
  demo_stopped)
    start_demo
    wait_up
    check_up
    kill -TERM "$demo_pid"
    wait_demo
    check_down "$demo_rc"
    ;;
  second_run)
    run_up_and_down
    cfg=$work/config
    # A setting of the folder's own and a shipped file gone: the first stays,
    # only the second is copied again.
    sed -i 's/LockWindowTime="600"/LockWindowTime="900"/' "$cfg/SystemParametorSetup.xml"
    grep -q 'LockWindowTime="900"' "$cfg/SystemParametorSetup.xml" || die "the shipped file changed: fix the test"
    rm "$cfg/UserDefinedQuotationSet.xml"
    start_demo
    wait_up
    [ -e "$cfg/UserDefinedQuotationSet.xml" ] || die "a missing shipped file was not copied"
    grep -q 'LockWindowTime="900"' "$cfg/SystemParametorSetup.xml" ||
      die "the folder's own setting was overwritten"
    check_up
    kill -TERM "$(<"$tmp/kestrum.pid")"
    wait_demo
    check_down "$demo_rc"
    grep -q 'LockWindowTime="900"' "$cfg/SystemParametorSetup.xml" ||
      die "the folder's own setting was overwritten"
    ;;
  unclean_exit)
    start_demo
    wait_up
    check_up
    kill -TERM "$(<"$tmp/kestrum.pid")"
    wait_demo
    fault=$(down_fault "$demo_rc")
    [ "$fault" = "the terminal did not exit cleanly: status 66" ] ||
      die "a terminal that exits 66 passed the checks (${fault:-no fault found}; demo status $demo_rc)"
    ! running "$sim_pid" || die "kestrum-sim still runs"
    ;;
  port_in_use)
    # The simulator itself holds the market-data port; the others it takes free.
    "$build/bin/kestrum-sim" --data "$src/simulator/data" --trade-port 0 --md-port "${ports[1]}" \
      --backoffice-port 0 --state "$tmp/holder-state.txt" >"$tmp/holder.out" 2>&1 &
    holder_pid=$!
    for ((i = 0; i < 200; i++)); do
      grep -q '^kestrum-sim ready' "$tmp/holder.out" && break
      running "$holder_pid" || die "the port holder did not start: $(<"$tmp/holder.out")"
      sleep 0.1
    done
    port_open "${ports[1]}" || die "the port holder does not listen"
    st=0
    env "${demo_env[@]}" timeout 60 "$src/scripts/demo" >"$tmp/demo.out" 2>&1 || st=$?
    [ "$st" = 1 ] || die "demo status $st, expected 1"
    grep -q "port ${ports[1]} " "$tmp/demo.out" || die "the port in use is not named"
    ! grep -q "${ports[0]} on\\|${ports[2]} on\\|ports " "$tmp/demo.out" || die "a free port is named as in use"
    [ ! -e "$tmp/kestrum.pid" ] || die "the terminal was started"
    [ ! -e "$work/kestrum-sim.log" ] || die "the simulator was started"
    if port_open "${ports[0]}" || port_open "${ports[2]}"; then die "something listens on a demo port"; fi
    ;;
  no_display)
    st=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KESTRUM_DEMO_NO_BUILD=1 \
      KESTRUM_BUILD_DIR="$build" KESTRUM_DEMO_DIR="$work" KESTRUM_PROGRAM="$tmp/kestrum" \
      timeout 60 "$src/scripts/demo" >"$tmp/demo.out" 2>&1 || st=$?
    [ "$st" = 1 ] || die "demo status $st, expected 1"
    grep -q 'no display' "$tmp/demo.out" || die "no word of the missing display"
    [ ! -e "$work" ] || die "the working folder was prepared"
    [ ! -e "$tmp/kestrum.pid" ] || die "the terminal was started"
    for port in "${ports[@]}"; do
      ! port_open "$port" || die "port $port answers"
    done
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "passed: $case_name"
