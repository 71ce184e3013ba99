#!/usr/bin/env bash
# Which thread wakes which, and from where, at the first synchronisation:
# first_sync_bench run once over plain HTTP with `perf record` around the
# client program alone, sampling every wake-up it performs and every futex
# call it makes with their stacks. Each event is counted under the thread
# that made it, the thread woken (wake-ups), the system call it came through
# and the innermost frames of the client's own code; the figures are per
# file. Wake-ups made from an interrupt (a packet arriving, a timer) are
# counted apart: the code they interrupted is not their cause.
#
# Usage: bench/first_sync_wakes.sh [build dir] [cores] [files] [lines]
#   cores: a taskset list ("12,13", the default) or "all"; files: 3000.
# perf needs the sched and syscalls tracepoints readable (see first_sync_perf.sh).
set -euo pipefail

build=${1:-build}
cores=${2:-12,13}
files=${3:-3000}
lines=${4:-25}
bench="$build/bench/first_sync_bench"
[[ -x $bench ]] || bench=$(find "$build" -name first_sync_bench -type f -perm -u+x | head -n 1)
[[ -x $bench ]] || { echo "first_sync_bench not found under $build" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pin=()
[[ $cores == all ]] || pin=(taskset -c "$cores")

wrap="perf record -q -e sched:sched_waking,syscalls:sys_enter_futex --call-graph dwarf,16384 -o $out/wakes.data --"
RUVED_BENCH_ONLY=http RUVED_BENCH_WRAPPER="$wrap" "${pin[@]}" "$bench" "$files" 4096 4 1 > "$out/run.log"
echo "$(tail -n 1 "$out/run.log")" >&2
perf script -i "$out/wakes.data" -F comm,tid,event,trace,ip,sym,dso > "$out/wakes.txt" 2> /dev/null

python3 - "$out/wakes.txt" "$files" "$lines" <<'EOF'
import collections, re, sys
path, files, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
program = 'brindlecove-ruved'
counts = {'wake-ups': collections.Counter(), 'futex calls': collections.Counter()}
head = re.compile(r'\s*(.+?)\s+\d+\s+(\S+):\s*(.*)')
for block in open(path, errors='replace').read().split('\n\n'):
    rows = [row.strip() for row in block.strip().split('\n') if row.strip()]
    if not rows:
        continue
    found = head.match(rows[0])
    if not found:
        continue
    waker, event, trace = found.groups()
    frames = []
    for row in rows[1:]:
        parts = row.split(None, 1)
        if len(parts) < 2:
            continue
        symbol, _, dso = parts[1].rpartition(' (')
        frames.append((symbol or parts[1], dso.rstrip(')')))
    symbols = [symbol for symbol, _ in frames]
    own = [symbol for symbol, dso in frames if dso.endswith(program)][:3]
    if event.endswith('sched_waking'):
        woken = re.search(r'comm=(\S+)', trace)
        kind = 'wake-ups'
        who = f"{waker} -> {woken.group(1) if woken else '?'}"
        if any(s in ('handle_softirqs', 'asm_sysvec_apic_timer_interrupt') for s in symbols[:12]):
            own = ['(from an interrupt)']
    else:
        op = re.search(r'op: (0x[0-9a-f]+)', trace)
        names = {0: 'wait', 1: 'wake', 9: 'wait', 10: 'wake'}
        kind = 'futex calls'
        who = f"{waker} {names.get(int(op.group(1), 16) & 0x7f, 'other') if op else '?'}"
    call = next((s for s in symbols if s.startswith("__x64_sys_") or s.startswith("__do_sys_")), "write" if "ksys_write" in symbols else "")
    counts[kind][(who, call.replace('__x64_sys_', '').replace('__do_sys_', ''), ' < '.join(own))] += 1
for kind, counter in counts.items():
    print(f"{kind} per file ({sum(counter.values()) / files:.3f} in all), {files} files")
    for (who, call, own), n in counter.most_common(lines):
        print(f"{n / files:7.3f}  {who:36} {call:10} {own}")
    print()
EOF
