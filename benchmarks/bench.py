#!/usr/bin/env python3
"""Parcelscope benchmarks: each figure is the project's time over a reference measured in the same
run, each side the median of alternating runs of whole processes, so a shared, noisy machine still
gives comparable ratios. Data is made in TMP with a fixed seed."""

import os
import random
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SEED = 20261221
RUNS = int(os.environ.get("BENCH_RUNS", "5"))


def pack(entries):
    """entries: list of (stored name, bytes). Returns the packed archive as bytes."""
    n = len(entries)
    offset = 16 + 136 * n
    index = bytearray()
    for name, data in entries:
        index += struct.pack("<ii", offset, len(data)) + name.encode().ljust(128, b"\0")
        offset += len(data)
    return b"GOB " + struct.pack("<iii", 20, 12, n) + bytes(index) + b"".join(d for _, d in entries)


def write_sparse_archive(path, names_sizes):
    """An archive whose data area is a hole: loading never reads it, so a million entries cost the
    index only on disk."""
    n = len(names_sizes)
    offset = 16 + 136 * n
    with open(path, "wb") as f:
        f.write(b"GOB " + struct.pack("<iii", 20, 12, n))
        chunk = bytearray()
        for name, size in names_sizes:
            chunk += struct.pack("<ii", offset, size) + name.encode().ljust(128, b"\0")
            offset += size
            if len(chunk) > 1 << 22:
                f.write(chunk)
                chunk = bytearray()
        f.write(chunk)
        f.truncate(offset)


def save(path, blob):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(blob)


def make_data(root):
    rng = random.Random(SEED)
    data = {}
    # 100,000 entries in 300 directories, sizes 0 to 2,000 bytes, the same files on disk and as a tar.
    files_dir = os.path.join(root, "files")
    entries = []
    for i in range(100_000):
        d = "dir%03d" % (i % 300)
        name = "file%06d.bin" % i
        blob = rng.randbytes(rng.randint(0, 2000))
        entries.append((d + "\\" + name, blob))
        save(os.path.join(files_dir, d, name), blob)
    data["arc100k"] = os.path.join(root, "100k.gob")
    save(data["arc100k"], pack(entries))
    data["tar100k"] = os.path.join(root, "100k.tar")
    subprocess.run(["tar", "-cf", data["tar100k"], "-C", files_dir, "."], check=True)

    # A 1,000,000-entry archive for scaling.
    data["arc1m"] = os.path.join(root, "1m.gob")
    write_sparse_archive(data["arc1m"], [("dir%03d\\file%07d.bin" % (i % 300, i), rng.randint(0, 2000))
                                         for i in range(1_000_000)])

    # One directory of 100,000 files, for selecting them all.
    data["arcflat"] = os.path.join(root, "flat.gob")
    write_sparse_archive(data["arcflat"], [("big\\f%06d.bin" % i, 0) for i in range(100_000)])

    # One directory of 10,000 files, for Export All, and the same files as a flat tar.
    flat_dir = os.path.join(root, "flat10k")
    ten = []
    for i in range(10_000):
        blob = rng.randbytes(rng.randint(0, 2000))
        ten.append(("many\\g%05d.bin" % i, blob))
        save(os.path.join(flat_dir, "g%05d.bin" % i), blob)
    data["arc10k"] = os.path.join(root, "10k.gob")
    save(data["arc10k"], pack(ten))
    data["tar10k"] = os.path.join(root, "10k.tar")
    subprocess.run(["tar", "-cf", data["tar10k"], "-C", flat_dir, "."], check=True)

    data["small"] = os.path.join(root, "small.bin")
    save(data["small"], rng.randbytes(100))
    return data


class BenchError(Exception):
    pass


def run(cmd, stdin=None, cwd=None):
    start = time.perf_counter()
    p = subprocess.run(cmd, input=stdin, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        raise BenchError("%s: %s" % (os.path.basename(cmd[0]), p.stderr.decode(errors="replace").strip()))
    return elapsed


def compare(name, project, reference, prepare=None):
    """project and reference are callables that run one whole process and return its time."""
    ps, rs = [], []
    try:
        for _ in range(RUNS):
            if prepare:
                prepare()
            ps.append(project())
            if prepare:
                prepare()
            rs.append(reference())
    except BenchError as e:
        print("figure %s unavailable (%s)" % (name, e), flush=True)
        return None, None
    p, r = statistics.median(ps), statistics.median(rs)
    print("figure %s %.3f (project %.1f ms, reference %.1f ms)" % (name, p / r, p * 1000, r * 1000), flush=True)
    return p, r


def main():
    binary = sys.argv[1]
    tmp = os.environ.get("TMP") or tempfile.gettempdir()
    root = tempfile.mkdtemp(prefix="parcelscope-bench-", dir=tmp)
    try:
        print("making data in %s ..." % root, file=sys.stderr, flush=True)
        d = make_data(root)
        # In a process of its own, whose only child is the load, so no other child's peak counts.
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.run([sys.argv[1]], input=sys.argv[2].encode(), check=True,"
                 " stdout=subprocess.DEVNULL)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        peak = int(subprocess.run([sys.executable, "-c", probe, binary, "start %s\n" % d["arc1m"]],
                                  check=True, capture_output=True).stdout)
        print("figure memory-1m %.1f (bytes per entry; peak resident %.1f MB)"
              % (peak * 1024 / 1e6, peak / 1024), flush=True)

        script = lambda text: (lambda: run([binary], stdin=text.encode(), cwd=root))

        load = script("start %s\n" % d["arc100k"])
        tar_list = lambda: run(["tar", "-tf", d["tar100k"]])
        load_p, _ = compare("load-100k", load, tar_list)

        compare("load-1m-scaling", script("start %s\n" % d["arc1m"]), load)

        selects = " ".join("@%d" % i for i in range(100_000))
        base = "start %s\nselect 1000 big\n" % d["arcflat"]
        compare("select-all-100k", script(base + "select 1001 " + selects + "\nshow\n"),
                script(base + "show\n"))

        out_p = os.path.join(root, "out-project")
        out_r = os.path.join(root, "out-reference")

        def clean_outputs():
            for o in (out_p, out_r):
                shutil.rmtree(o, ignore_errors=True)
                os.makedirs(o)

        export = "start %s\nselect 1000 many\nclick 1004\nclick 1\n" % d["arc10k"]
        compare("export-all-10k", lambda: run([binary], stdin=export.encode(), cwd=out_p),
                lambda: run(["tar", "-xf", d["tar10k"], "-C", out_r]), prepare=clean_outputs)

        work = os.path.join(root, "work.gob")
        pristine = d["arc100k"]
        restore = lambda: shutil.copyfile(pristine, work)
        copy_tmp = os.path.join(tmp, "parcelscope-bench-copy.gob")

        def cp_pair():
            start = time.perf_counter()
            subprocess.run(["cp", work, copy_tmp], check=True)
            subprocess.run(["cp", copy_tmp, work], check=True)
            return time.perf_counter() - start

        imp = "start %s\nclick 1002\nchoose %s\nkey enter\n" % (work, d["small"])
        compare("import-one-100k", script(imp), cp_pair, prepare=restore)
        delete = "start %s\nselect 1000 dir007\nselect 1001 file000007.bin\nclick 1016\n" % work
        compare("delete-one-100k", script(delete), cp_pair, prepare=restore)
        os.unlink(copy_tmp)

        rename = ("start %s\nselect 1000 dir007\nselect 1001 file000007.bin\nclick 1017\n"
                  "type 1014 renamed.bin\nclick 1\n" % work)
        compare("rename-one-100k", script(rename), load, prepare=restore)

    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
