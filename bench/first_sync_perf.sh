#!/usr/bin/env bash
# The client's own work per file at the first synchronisation, set against
# rclone copy's: first_sync_bench run at two sizes (1,000 and 10,000 files by
# default) over plain HTTP, `perf stat` wrapped around the client program alone
# (the local platform runs in the benchmark's process and is not counted) and
# around `rclone copy` alone (not its server). The per-file figures are the
# difference between the two sizes divided by the difference in files, so
# start-up and shut-down cancel out; each figure is the median of the rounds.
#
# Usage: bench/first_sync_perf.sh [build dir] [cores] [rounds] [small] [large]
#   cores: a taskset list ("12,13", the default) or "all"; rounds: 3.
# perf needs the tracepoints (raw_syscalls, syscalls, sched) readable: run as
# root or with kernel.perf_event_paranoid <= -1 and tracefs mounted.
set -euo pipefail

build=${1:-build}
cores=${2:-12,13}
rounds=${3:-3}
small=${4:-1000}
large=${5:-10000}
bench="$build/bench/first_sync_bench"
[[ -x $bench ]] || bench=$(find "$build" -name first_sync_bench -type f -perm -u+x | head -n 1)
[[ -x $bench ]] || { echo "first_sync_bench not found under $build" >&2; exit 2; }

events=task-clock,raw_syscalls:sys_enter,page-faults,context-switches,sched:sched_waking
events+=,syscalls:sys_enter_futex,syscalls:sys_enter_poll,syscalls:sys_enter_ppoll
events+=,syscalls:sys_enter_epoll_wait,syscalls:sys_enter_epoll_pwait
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

pin=()
[[ $cores == all ]] || pin=(taskset -c "$cores")

for files in "$small" "$large"; do
    for ((round = 0; round < rounds; ++round)); do
        for who in client rclone; do
            wrap="perf stat -x , -o $out/$who.$files.$round.csv -e $events --"
            if [[ $who == client ]]; then
                RUVED_BENCH_ONLY=http RUVED_BENCH_WRAPPER="$wrap" "${pin[@]}" "$bench" "$files" 4096 4 1 \
                    > "$out/$who.$files.$round.log"
            else
                RUVED_BENCH_ONLY=rclone RUVED_BENCH_PEER_WRAPPER="$wrap" "${pin[@]}" "$bench" "$files" 4096 4 1 \
                    > "$out/$who.$files.$round.log"
            fi
            echo "$who, $files files, round $round: $(tail -n 1 "$out/$who.$files.$round.log")" >&2
        done
    done
done

python3 - "$out" "$small" "$large" "$rounds" "$cores" <<'EOF'
import csv, statistics, sys
out, small, large, rounds, cores = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]

def counts(path):
    figures = {}
    for row in csv.reader(line for line in open(path) if line.strip() and not line.startswith('#')):
        if len(row) > 2 and row[0] not in ('<not counted>', '<not supported>'):
            figures[row[2]] = float(row[0])
    return figures

def median(who, files, event):
    return statistics.median(counts(f"{out}/{who}.{files}.{r}.csv").get(event, 0.0) for r in range(rounds))

def per_file(who, event):
    return (median(who, large, event) - median(who, small, event)) / (large - small)

polls = ['syscalls:sys_enter_poll', 'syscalls:sys_enter_ppoll', 'syscalls:sys_enter_epoll_wait',
         'syscalls:sys_enter_epoll_pwait']
rows = [('CPU, all threads (ms)', ['task-clock']), ('system calls', ['raw_syscalls:sys_enter']),
        ('page faults', ['page-faults']), ('futex calls', ['syscalls:sys_enter_futex']),
        ('wake-ups performed', ['sched:sched_waking']), ('context switches', ['context-switches']),
        ('waits in poll/ppoll/epoll', polls)]
print(f"per file, marginal between {small} and {large} files, median of {rounds}, cores {cores}")
print(f"{'':28} {'client':>10} {'rclone':>10} {'ratio':>7}")
for name, events in rows:
    ours = sum(per_file('client', e) for e in events)
    theirs = sum(per_file('rclone', e) for e in events)
    ratio = f"{ours / theirs:.2f}x" if theirs > 0 else '-'
    print(f"{name:28} {ours:10.3f} {theirs:10.3f} {ratio:>7}")
EOF
