#!/bin/bash
# The NodeAnalysis benchmark with its yardsticks in one run:
#   bench/run_node_analysis.sh [BUILD_DIR] [SCALE] [EDGE_FACTOR]
# 1. bench_node_analysis: R-MAT table (default scale 20, edge factor 16,
#    about 16M arcs), every phase with 1 and all threads, the simple loops.
# 2. The sna application's whole run, CSV in to CSV out, with ncpu 1 (pinned
#    to one processor by taskset when present) and all threads, timed from
#    outside with its peak memory in bytes per arc (GNU time when present).
# 3. The yardsticks (igraph, graph-tool) on the same table. They need the
#    Debian packages python3-igraph and python3-graph-tool; without them the
#    script says so and stops before anything runs. It installs nothing.
set -u
build=${1:-build}
scale=${2:-20}
factor=${3:-16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
csv=$work/arcs.csv
ncol=$work/arcs.ncol

missing=()
for module in igraph graph_tool; do
    /usr/bin/python3 -c "import importlib.util, sys; sys.exit(importlib.util.find_spec('$module') is None)" ||
        missing+=("python3-${module//_/-}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "run_node_analysis.sh: the yardsticks need ${missing[*]} for /usr/bin/python3;" \
        "install them, or run $build/bench/bench_node_analysis alone" >&2
    exit 1
fi

echo "== bench_node_analysis"
"$build/bench/bench_node_analysis" --scale "$scale" --edge-factor "$factor" --csv "$csv" --ncol "$ncol" | tee "$work/bench.txt"

if [ -x "$build/app/sna" ]; then
    arcs=$(( $(wc -l < "$csv") - 1 ))
    for ncpu in 1 -1; do
        # The one-thread run is pinned to one processor, so that the host's
        # own threads share it too.
        pin=()
        [ "$ncpu" = 1 ] && command -v taskset > /dev/null && pin=(taskset -c 0)
        echo "== sna run NodeAnalysis, ncpu $ncpu ${pin[*]}"
        start=$(date +%s%N)
        timer=()
        [ -x /usr/bin/time ] && timer=(/usr/bin/time -o "$work/peak" -f "%M")
        "${pin[@]}" "${timer[@]}" "$build/app/sna" run NodeAnalysis --arcs "$csv" --ids plain \
            --out "$work/nodes.csv" --set ncpu=$ncpu --workdir "$work" -q
        rc=$?
        end=$(date +%s%N)
        echo "sna run, ncpu $ncpu: $(( (end - start) / 1000000 )) ms, exit $rc, $(wc -l < "$work/nodes.csv") lines"
        if [ -s "$work/peak" ]; then
            peak=$(tail -n 1 "$work/peak")
            echo "peak RSS $peak KiB, $(( peak * 1024 * 100 / arcs )) hundredths of a byte per arc ($arcs arcs)"
        fi
    done
else
    echo "== no $build/app/sna: whole-run figure from the in-process operator run above"
fi

echo "== yardsticks"
/usr/bin/python3 "$(dirname "$0")/yardstick_node_analysis.py" "$csv" "$ncol" --threads "$(nproc)"
