#!/bin/bash
# The scale runs: every operator of sna on one arc table, timed per phase.
#   bench/run_scale.sh --arcs SOURCE --out DIR [--communities SOURCE]
#                      [--sna BINARY] [--compare OTHER_DIR] [--only NAME,...] [-- SNA_RUN_ARGS...]
# SOURCE is an arc table file (CSV, gzip) or a generated table
# rmat:SCALE:EDGEFACTOR[:SEED]; Leadership's community table defaults to the
# generated one of the same name (--communities is needed with a file; a
# build without generated tables reads the CSV that bench/rmat_table writes).
# The runs: NodeAnalysis, SignificanceLevel, and Leadership once per variant
# (Leadership1 .. Leadership6: --set algoK=1, with maxNIteration=10), each as
# `sna --log-format json run ...` under /usr/bin/time -v. Per run it prints
# the seconds of each phase from the log lines' times (before the first
# line: the process's start and the first row, which for a generated table
# is its generation, and the --ids/--merge preparation; first pass: "Setup
# before loading graph..." to "Loading graph..."; load: to "Graph is
# loaded..."; then each compute line to the next; writing: the last line of
# the operator to the run summary), the wall time, the peak resident size
# (VmHWM, GNU time's maximum resident set size) and that peak in bytes per
# accepted arc. --sna runs another build (default: build/app/sna beside this
# script); --compare compares every output with the file of the same name in
# the output folder of an earlier run (another build) byte for byte; --only
# runs the named runs only; arguments after -- go to every run (--ids plain,
# --set ncpu=1, ...).
#
# Everything it writes goes into DIR: NAME.csv (the output), NAME.log (the
# json log), NAME.time (GNU time's report), work/ (the spool files), tmp/.
set -u
usage() {
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
extra=()
arcs="" communities="" out="" sna="$here/../build/app/sna" compare="" only=""
while [ $# -gt 0 ]; do
    case $1 in
    --arcs) arcs=${2:-}; shift 2 || usage ;;
    --communities) communities=${2:-}; shift 2 || usage ;;
    --out) out=${2:-}; shift 2 || usage ;;
    --sna) sna=${2:-}; shift 2 || usage ;;
    --compare) compare=${2:-}; shift 2 || usage ;;
    --only) only=${2:-}; shift 2 || usage ;;
    --) shift; extra=("$@"); break ;;
    *) usage ;;
    esac
done
[ -n "$arcs" ] && [ -n "$out" ] || usage
if [ -z "$communities" ]; then
    case $arcs in
    rmat:*) communities=$arcs ;;
    esac
fi
if [ ! -x /usr/bin/time ]; then
    echo "run_scale.sh: needs GNU time (/usr/bin/time) for the peak memory" >&2
    exit 1
fi
if [ ! -x "$sna" ]; then
    echo "run_scale.sh: no sna binary at $sna (--sna BINARY)" >&2
    exit 1
fi
mkdir -p "$out/work" "$out/tmp" || exit 1
export TMPDIR=$out/tmp

names=(NodeAnalysis SignificanceLevel Leadership1 Leadership2 Leadership3 Leadership4 Leadership5 Leadership6)
failed=0
for name in "${names[@]}"; do
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then
        continue
    fi
    args=()
    case $name in
    Leadership?)
        if [ -z "$communities" ]; then
            echo "== $name: skipped (a file of arcs needs --communities)"
            continue
        fi
        args=(run Leadership --arcs "$arcs" --communities "$communities" --set "algo${name#Leadership}=1"
            --set maxNIteration=10) ;;
    *) args=(run "$name" --arcs "$arcs") ;;
    esac
    rm -f "$out/$name.csv" "$out/$name.log" "$out/$name.time"
    /usr/bin/time -v -o "$out/$name.time" "$sna" --log-format json "${args[@]}" "${extra[@]}" \
        --out "$out/$name.csv" --workdir "$out/work" 2> "$out/$name.log"
    status=$?
    [ $status -eq 0 ] || failed=1
    /usr/bin/python3 - "$name" "$status" "$out/$name.log" "$out/$name.time" <<'PY'
import datetime, json, re, sys

name, status, log_path, time_path = sys.argv[1:5]
lines = []
for raw in open(log_path, encoding="utf-8", errors="replace"):
    try:
        entry = json.loads(raw)
    except ValueError:
        continue
    if isinstance(entry, dict) and "time" in entry:
        stamp = datetime.datetime.strptime(entry["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
        lines.append((entry.get("level"), entry.get("text", "").strip(), stamp))
report = open(time_path, encoding="utf-8", errors="replace").read()
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", report)
peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
seconds = 0.0
if wall:
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
peak_kib = int(peak.group(1)) if peak else 0
summary = next((t for _, t, _ in lines if t.startswith("sna: run summary:")), "")
accepted = re.search(r"(\d+) arcs accepted", summary)
arcs = int(accepted.group(1)) if accepted else 0
per_arc = f"{peak_kib * 1024 / arcs:.1f} bytes/arc" if arcs else "no arcs"
print(f"== {name}: exit {status}, wall {seconds:.2f} s, peak {peak_kib / 1024:.1f} MiB = {per_arc} "
      f"({arcs} arcs)")

def time_of(text):
    return next((s for _, t, s in lines if t == text), None)

def phase(label, start, end):
    if start is not None and end is not None:
        print(f"   {label:<58} {(end - start).total_seconds():9.3f} s")

setup, loading, loaded = time_of("Setup before loading graph..."), time_of("Loading graph..."), time_of("Graph is loaded...")
end_time = next((s for _, t, s in lines if t.startswith("sna: run summary:")), None)
if lines and end_time is not None:
    # The process's start is not in the log: the wall time less the logged span.
    logged = (end_time - lines[0][2]).total_seconds()
    print(f"   {'before the first line (start, first row, --ids/--merge)':<58} {seconds - logged:9.3f} s")
phase("first pass (setup -> Loading graph...)", setup, loading)
phase("load (Loading graph... -> Graph is loaded...)", loading, loaded)
after = [(t, s) for level, t, s in lines if level == 4 and not t.startswith("sna:")]
start = next((i for i, (t, _) in enumerate(after) if t == "Graph is loaded..."), None)
if start is not None:
    steps = after[start + 1:]
    for i, (text, stamp) in enumerate(steps[:-1]):
        phase(text[:58], stamp, steps[i + 1][1])
    if steps:
        phase(("rest, writing: " + steps[-1][0])[:58], steps[-1][1], end_time)
for level, text, _ in lines:
    if level is not None and level < 4:
        print(f"   log {level}: {text}")
PY
    if [ -n "$compare" ]; then
        if cmp -s "$out/$name.csv" "$compare/$name.csv"; then
            echo "   output: same bytes as $compare/$name.csv"
        else
            echo "   output: DIFFERS from $compare/$name.csv"
            failed=1
        fi
    fi
done
rm -rf "$out/work" "$out/tmp"
exit $failed
