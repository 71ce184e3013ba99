#!/usr/bin/env bash
# The command server's own work per request: commandserver_bench run for one
# request kind and one client count, `perf stat --per-thread` attached to it
# once its server listens, and the server thread's CPU time, system calls and
# context switches divided by the requests (10,000 per run). Each figure is
# the median of the rounds; the benchmark's latency lines follow.
#
# Usage: bench/commandserver_perf.sh [build dir] [cores] [clients] [rounds]
#   cores: a taskset list ("10,11", the default) or "all"; clients: 8; rounds: 3.
# perf needs the raw_syscalls tracepoint readable: run as root or with
# kernel.perf_event_paranoid <= -1 and tracefs mounted.
set -euo pipefail

build=${1:-build}
cores=${2:-10,11}
clients=${3:-8}
rounds=${4:-3}
bench="$build/bench/commandserver_bench"
[[ -x $bench ]] || { echo "commandserver_bench not found under $build" >&2; exit 2; }
requests=10000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

pin=()
[[ $cores == all ]] || pin=(taskset -c "$cores")

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for kind in get_status upd; do
    for ((round = 0; round < rounds; ++round)); do
        log="$out/$kind.$round.log"
        RUVED_BENCH_ONLY=$kind "${pin[@]}" stdbuf -oL "$bench" "$clients" > "$log" 2>&1 &
        pid=$!
        until grep -q "command server on" "$log" 2>/dev/null; do
            kill -0 "$pid" 2>/dev/null || { echo "commandserver_bench ended early" >&2; exit 1; }
            sleep 0.05
        done
        perf stat --per-thread -x , -e task-clock,raw_syscalls:sys_enter,context-switches -p "$pid" \
            -o "$out/$kind.$round.csv" &
        perf_pid=$!
        wait "$pid"
        kill -INT "$perf_pid" 2>/dev/null || true
        wait "$perf_pid" 2>/dev/null || true
        grep '^TcpServerThread' "$out/$kind.$round.csv" | awk -F, -v n=$requests -v f="$out/$kind" '
            $4 ~ /task-clock/ {print $2 * 1000 / n > f ".cpu"}
            $4 ~ /sys_enter/ {print $2 / n > f ".calls"}
            $4 ~ /context-switches/ {print $2 / n > f ".switches"}' || true
        # This round's figures join the others for the medians.
        for what in cpu calls switches; do
            cat "$out/$kind.$what" >> "$out/$kind.$what.all" 2>/dev/null || true
        done
        grep "client(s)" "$log"
    done
    printf '%-10s server thread per request: CPU %s us, system calls %s, context switches %s\n' "$kind" \
        "$(median < "$out/$kind.cpu.all")" "$(median < "$out/$kind.calls.all")" \
        "$(median < "$out/$kind.switches.all")"
done
