"""The figures: each one's target, the project's time over the reference's measured in turns, the
lines that print them and the summary at the end."""

import os
import statistics

from bench_run import BenchError, Unsupported

RUNS = int(os.environ.get("BENCH_RUNS", "7"))

TARGETS = {
    "load-100k": 0.20,
    "load-1m-scaling": 11,
    "memory-1m": 100,
    "find-1m": 0.3,
    "select-all-100k": 1.25,
    "export-all-10k": 1.1,
    "export-all-over-10k": 1.2,
    "import-one-100k": 1.5,
    "delete-one-100k": 1.5,
    "delete-50k-of-100k": 1.0,
    "import-10k-into-100k": 1.0,
    "import-10k-into-100k-floor": 1.0,
    "import-memory-1g": 64,
    "rename-one-100k": 0.5,
    "rename-1000-of-50k": 0.5,
    "rename-one-100k-floor": 1.5,
    "cli-list-100k": 0.2,
    "cli-list-long-100k": 1.3,
    "cli-complete-100k": 1.0,
    "cli-check-1m": 1.5,
    "cli-check-memory-1m": 72,
    "cli-extract-100k": 1.1,
    "cli-extract-over-100k": 1.2,
    "cli-extract-one-100k": 0.8,
    "cli-add-10k-into-100k": 1.0,
    "cli-add-10k-into-100k-floor": 1.0,
    "cli-update-100-of-100k": 1.5,
    "cli-create-10k": 1.2,
    "cli-rename-1000-of-50k": 0.3,
    "cli-rename-1000-of-50k-floor": 1.5,
    "mount-read-100k": 1.5,
}
CLI_FIGURES = [name for name in TARGETS if name.startswith("cli-")]
# name -> True (met), False (missed or unavailable), None (the build has no such command yet).
RESULTS = {}


def verdict(name, value):
    target = TARGETS[name]
    met = value <= target
    RESULTS[name] = met
    return "target <= %s: %s" % (target, "met" if met else "MISSED")


def unavailable(name, why):
    RESULTS[name] = False
    print("figure %s unavailable (%s)" % (name, why), flush=True)


def not_supported(name):
    RESULTS[name] = None
    print("figure %s n/a (not supported by this build)" % name, flush=True)


def ratio_line(name, p, r):
    print("figure %s %.3f (project %.1f ms, reference %.1f ms) %s"
          % (name, p / r, p * 1000, r * 1000, verdict(name, p / r)), flush=True)


# BENCH_ONLY=NAME,NAME... measures those figures alone (the data are still made whole).
ONLY = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))


def compare(name, project, reference, prepare=None, first=None):
    """project and reference are callables that run whole processes and return their time; prepare
    runs before each, outside the timing, and first once before them all."""
    if ONLY and name not in ONLY:
        return None, None
    if first:
        first()
    ps, rs = [], []
    try:
        for _ in range(RUNS):
            if prepare:
                prepare()
            ps.append(project())
            if prepare:
                prepare()
            rs.append(reference())
    except Unsupported:
        not_supported(name)
        return None, None
    except BenchError as e:
        unavailable(name, e)
        return None, None
    p, r = statistics.median(ps), statistics.median(rs)
    ratio_line(name, p, r)
    return p, r


def finish():
    missed = [name for name, met in RESULTS.items() if met is False]
    absent = [name for name, met in RESULTS.items() if met is None]
    measured = len(RESULTS) - len(absent)
    if missed:
        print("missed: " + " ".join(missed), flush=True)
    else:
        print("all %d figures meet their targets" % measured, flush=True)
    if absent:
        print("n/a in this build: " + " ".join(absent), flush=True)
    return 1 if missed else 0
