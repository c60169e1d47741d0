#!/usr/bin/env python3
"""Yardstick for bench_significance: the arc significance levels of the
disparity filter computed with pandas and numpy from a CSV arc table.

usage: yardstick_significance.py ARCS.csv OUT.csv

Per node the strength (sum of its arc weights) and degree, for each arc and
each end alpha = (1 - w/s)^(k-1) (1 for a single arc), level = 1 - min of
the two; two output rows per arc (one from each end), as CSV. Prints the
time of each phase on stdout.

Needs python3 with pandas and numpy (Debian: python3-pandas, which brings
python3-numpy); without them it says so and stops with exit status 1. It
installs nothing.
"""
import sys
import time

try:
    import numpy as np
    import pandas as pd
except ImportError as missing:
    sys.exit(f"yardstick_significance.py needs pandas and numpy for {sys.executable} "
             f"(Debian: python3-pandas): {missing}")


def main():
    arcs_path, out_path = sys.argv[1], sys.argv[2]
    t0 = time.perf_counter()
    arcs = pd.read_csv(arcs_path, dtype={"A": np.uint32, "B": np.uint32, "Weight": np.float64})
    arcs = arcs[arcs["Weight"] > 0]
    t1 = time.perf_counter()

    ends = np.concatenate([arcs["A"].to_numpy(), arcs["B"].to_numpy()])
    weights = np.concatenate([arcs["Weight"].to_numpy(), arcs["Weight"].to_numpy()])
    strength = pd.Series(weights).groupby(ends).sum()
    degree = pd.Series(np.ones_like(weights)).groupby(ends).sum()
    sa = strength.reindex(arcs["A"]).to_numpy()
    sb = strength.reindex(arcs["B"]).to_numpy()
    ka = degree.reindex(arcs["A"]).to_numpy()
    kb = degree.reindex(arcs["B"]).to_numpy()
    w = arcs["Weight"].to_numpy()
    alpha_a = np.where(ka >= 2, np.power(1.0 - w / sa, ka - 1), 1.0)
    alpha_b = np.where(kb >= 2, np.power(1.0 - w / sb, kb - 1), 1.0)
    level = 1.0 - np.minimum(alpha_a, alpha_b)
    t2 = time.perf_counter()

    out = pd.DataFrame({
        "A": np.concatenate([arcs["A"].to_numpy(), arcs["B"].to_numpy()]),
        "B": np.concatenate([arcs["B"].to_numpy(), arcs["A"].to_numpy()]),
        "Weight": np.concatenate([w, w]),
        "significanceLevel": np.concatenate([level, level]),
    })
    out.to_csv(out_path, index=False)
    t3 = time.perf_counter()
    print(f"pandas read_csv {t1 - t0:.2f} s, compute {t2 - t1:.2f} s, to_csv {t3 - t2:.2f} s, "
          f"total {t3 - t0:.2f} s")


if __name__ == "__main__":
    main()
