#!/usr/bin/python3
"""Yardsticks for bench_node_analysis: igraph and graph-tool on the same arc table.

usage: yardstick_node_analysis.py ARCS.csv ARCS.ncol [--threads N]

Times, for each library, reading and building the weighted undirected graph,
the per-node triangle counts and the core numbers:
- igraph (Debian python3-igraph): Graph.Read_Ncol on the space-separated copy
  (its C reader; names hashed to vertex ids), triangles from
  transitivity_local_undirected(mode="zero") times k(k-1)/2, and coreness().
- graph-tool (Debian python3-graph-tool): load_graph_from_csv with hashed
  names, triangles from local_clustering times k(k-1)/2, and
  kcore_decomposition(), with 1 thread and with N threads.
Prints one "library phase seconds" line each and a RESULT line that
run_node_analysis.sh reads.

Needs both libraries (Debian: python3-igraph, python3-graph-tool); when one
cannot be imported it says which and stops with exit status 1 before any
timing. It installs nothing.
"""
import importlib.util
import sys
import time

NEEDED = {"igraph": "python3-igraph", "graph_tool": "python3-graph-tool"}


def check_needed():
    missing = [package for module, package in NEEDED.items() if importlib.util.find_spec(module) is None]
    if missing:
        sys.exit(f"yardstick_node_analysis.py needs {', '.join(missing)} for {sys.executable}; "
                 "install them, or run bench_node_analysis alone")


def timed(function):
    start = time.perf_counter()
    value = function()
    return value, time.perf_counter() - start


def report(library, phase, seconds):
    print(f"{library:<11} {phase:<34} {seconds:9.3f} s", flush=True)


def igraph_yardstick(ncol):
    import igraph
    graph, read = timed(lambda: igraph.Graph.Read_Ncol(ncol, names=True, weights=True, directed=False))
    report("igraph", f"read+build ({graph.vcount()} nodes, {graph.ecount()} arcs)", read)
    def triangles():
        local = graph.transitivity_local_undirected(mode="zero")
        degrees = graph.degree()
        return [round(c * k * (k - 1) / 2) for c, k in zip(local, degrees)]
    tri, t_tri = timed(triangles)
    report("igraph", "triangles per node", t_tri)
    core, t_core = timed(graph.coreness)
    report("igraph", "coreness", t_core)
    print(f"igraph      total triangles {sum(tri) // 3}, largest core {max(core)}")
    return read, t_tri, t_core


def graph_tool_yardstick(csv, threads):
    import graph_tool.all as gt
    graph, read = timed(lambda: gt.load_graph_from_csv(csv, directed=False, eprop_types=["double"],
                                                       skip_first=True, hashed=True))
    report("graph-tool", f"read+build ({graph.num_vertices()} nodes, {graph.num_edges()} arcs)", read)
    results = {}
    for count in sorted({1, threads}):
        gt.openmp_set_num_threads(count)
        def triangles():
            local = gt.local_clustering(graph, undirected=True).a
            degrees = graph.degree_property_map("total").a
            return (local * degrees * (degrees - 1) / 2).round()
        tri, t_tri = timed(triangles)
        report("graph-tool", f"triangles per node, {count} threads", t_tri)
        core, t_core = timed(lambda: gt.kcore_decomposition(graph).a)
        report("graph-tool", f"kcore_decomposition, {count} threads", t_core)
        results[count] = (t_tri, t_core)
    print(f"graph-tool  total triangles {int(tri.sum()) // 3}, largest core {int(core.max())}")
    return read, results


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    check_needed()
    csv, ncol = sys.argv[1], sys.argv[2]
    threads = int(sys.argv[sys.argv.index("--threads") + 1]) if "--threads" in sys.argv else 1
    fields = []
    read, tri, core = igraph_yardstick(ncol)
    fields += [f"igraph_read={read:.3f}", f"igraph_tri={tri:.3f}", f"igraph_core={core:.3f}"]
    read, results = graph_tool_yardstick(csv, threads)
    fields += [f"gt_read={read:.3f}", f"gt_tri1={results[1][0]:.3f}", f"gt_core1={results[1][1]:.3f}",
               f"gt_triN={results[max(results)][0]:.3f}", f"gt_coreN={results[max(results)][1]:.3f}"]
    print("RESULT " + " ".join(fields))
    return 0


if __name__ == "__main__":
    sys.exit(main())
