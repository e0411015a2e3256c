#!/usr/bin/env python3
"""Parcelscope benchmarks: each figure is the project's time over a reference measured in the same
run, each side the median of alternating runs of whole processes, so a shared, noisy machine still
gives comparable ratios. Data is made in TMP with a fixed seed. See benchmarks/README.md."""

import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SEED = 20261221
RUNS = int(os.environ.get("BENCH_RUNS", "7"))

TARGETS = {
    "load-100k": 0.20,
    "load-1m-scaling": 11,
    "memory-1m": 100,
    "select-all-100k": 1.25,
    "export-all-10k": 1.1,
    "import-one-100k": 1.5,
    "delete-one-100k": 1.5,
    "delete-50k-of-100k": 1.0,
    "import-10k-into-100k": 1.0,
    "rename-one-100k": 1.3,
    "rename-1000-of-50k": 0.5,
    "cli-list-100k": 0.2,
    "cli-extract-100k": 1.1,
    "cli-add-10k-into-100k": 1.0,
    "find-1m": 0.3,
}
RESULTS = []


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


def files_tree(rng, root, names):
    """Writes each stored name (backslashes as folders) with random bytes of 0 to 2,000; returns
    the entries for pack()."""
    entries = []
    for name in names:
        blob = rng.randbytes(rng.randint(0, 2000))
        entries.append((name, blob))
        save(os.path.join(root, *name.split("\\")), blob)
    return entries


def zip_tree(zip_path, tree):
    """A zip of every file below tree, stored as they are (an archive of this kind stores its data
    uncompressed, so the zip does the same work)."""
    names = []
    for folder, _, files in os.walk(tree):
        for f in files:
            names.append(os.path.relpath(os.path.join(folder, f), tree))
    names.sort()
    subprocess.run(["zip", "-q", "-0", "-@", zip_path], input="\n".join(names).encode(), cwd=tree, check=True)


def make_data(root):
    rng = random.Random(SEED)
    data = {}
    # 100,000 entries in 300 directories, the same files on disk, as a tar and as a zip.
    files_dir = os.path.join(root, "files")
    entries = files_tree(rng, files_dir, ["dir%03d\\file%06d.bin" % (i % 300, i) for i in range(100_000)])
    data["files100k"] = files_dir
    data["arc100k"] = os.path.join(root, "100k.gob")
    save(data["arc100k"], pack(entries))
    data["tar100k"] = os.path.join(root, "100k.tar")
    subprocess.run(["tar", "-cf", data["tar100k"], "-C", files_dir, "."], check=True)
    data["zip100k"] = os.path.join(root, "100k.zip")
    zip_tree(data["zip100k"], files_dir)

    # 100,000 entries, every other one in the directory half: its 50,000 files are deleted, and
    # renamed, between the entries that stay. The tar holds its members in the archive's order, so
    # its delete too has to move every member that stays: a tar of the folders one after another
    # would hold half last, and deleting it would cost one truncation.
    half_dir = os.path.join(root, "halffiles")
    entries = files_tree(rng, half_dir, ["half\\h%06d.bin" % i if i % 2 == 0 else "dir%03d\\k%06d.bin" % (i % 299, i)
                                         for i in range(100_000)])
    data["archalf"] = os.path.join(root, "half.gob")
    save(data["archalf"], pack(entries))
    data["tarhalf"] = os.path.join(root, "half.tar")
    subprocess.run(["tar", "-cf", data["tarhalf"], "-C", half_dir, "--no-recursion", "-T", "-"],
                   input="\n".join(name.replace("\\", "/") for name, _ in entries).encode(), check=True)
    data["ziphalf"] = os.path.join(root, "half.zip")
    zip_tree(data["ziphalf"], half_dir)

    # A 1,000,000-entry archive for scaling.
    data["arc1m"] = os.path.join(root, "1m.gob")
    write_sparse_archive(data["arc1m"], [("dir%03d\\file%07d.bin" % (i % 300, i), rng.randint(0, 2000))
                                         for i in range(1_000_000)])

    # One directory of 100,000 files, for selecting them all.
    data["arcflat"] = os.path.join(root, "flat.gob")
    write_sparse_archive(data["arcflat"], [("big\\f%06d.bin" % i, 0) for i in range(100_000)])

    # One directory of 10,000 files, for Export All and for importing; the same files as a flat tar.
    flat_dir = os.path.join(root, "flat10k")
    ten = files_tree(rng, flat_dir, ["g%05d.bin" % i for i in range(10_000)])
    data["flat10k"] = flat_dir
    data["names10k"] = [name for name, _ in ten]
    data["arc10k"] = os.path.join(root, "10k.gob")
    save(data["arc10k"], pack([("many\\" + name, blob) for name, blob in ten]))
    data["tar10k"] = os.path.join(root, "10k.tar")
    subprocess.run(["tar", "-cf", data["tar10k"], "-C", flat_dir, "."], check=True)

    data["small"] = os.path.join(root, "small.bin")
    save(data["small"], rng.randbytes(100))
    return data


class BenchError(Exception):
    pass


def run(cmd, stdin=None, cwd=None, transcript=False):
    """Runs one process, returns its time. A project run's transcript is read for error boxes: an
    operation that failed must not count as a fast one. The script and the transcript go through
    files, as a batch run's do: a pipe whose other end this process reads would wake it at every
    transcript line (two a file in Export All) and charge the project for the reading, while the
    references write to /dev/null."""
    with tempfile.TemporaryFile() as script, tempfile.TemporaryFile() as out:
        if stdin is not None:
            script.write(stdin)
            script.flush()
            script.seek(0)
        start = time.perf_counter()
        p = subprocess.run(cmd, stdin=script if stdin is not None else subprocess.DEVNULL, cwd=cwd,
                           stdout=out if transcript else subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if p.returncode != 0:
            raise BenchError("%s: %s" % (os.path.basename(cmd[0]), p.stderr.decode(errors="replace").strip()[:300]))
        if transcript:
            out.seek(0)
            for line in out.read().decode(errors="replace").splitlines():
                if line.startswith('box "Error"'):
                    raise BenchError("%s showed %s" % (os.path.basename(cmd[0]), line[:300]))
    return elapsed


def sync_file(path):
    """The reference's own durability: its file on the disk, as the project's rewrite makes sure."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def verdict(name, value):
    target = TARGETS[name]
    met = value <= target
    RESULTS.append((name, met))
    return "target <= %s: %s" % (target, "met" if met else "MISSED")


def compare(name, project, reference, prepare=None):
    """project and reference are callables that run whole processes and return their time; prepare
    runs before each, outside the timing."""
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
        RESULTS.append((name, False))
        print("figure %s unavailable (%s)" % (name, e), flush=True)
        return None, None
    p, r = statistics.median(ps), statistics.median(rs)
    print("figure %s %.3f (project %.1f ms, reference %.1f ms) %s"
          % (name, p / r, p * 1000, r * 1000, verdict(name, p / r)), flush=True)
    return p, r


def main():
    binary = sys.argv[1]
    cli = sys.argv[2] if len(sys.argv) > 2 else ""
    seven = next((t for t in ("7z", "7zz", "7za") if shutil.which(t)), None)
    tmp = os.environ.get("TMP") or tempfile.gettempdir()
    root = tempfile.mkdtemp(prefix="parcelscope-bench-", dir=tmp)
    try:
        print("making data in %s ..." % root, file=sys.stderr, flush=True)
        d = make_data(root)
        os.sync()

        # In a process of its own, whose only child is the load, so no other child's peak counts.
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.run([sys.argv[1]], input=sys.argv[2].encode(), check=True,"
                 " stdout=subprocess.DEVNULL)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        peak = int(subprocess.run([sys.executable, "-c", probe, binary, "start %s\n" % d["arc1m"]],
                                  check=True, capture_output=True).stdout)
        per_entry = peak * 1024 / 1e6
        print("figure memory-1m %.1f (bytes per entry; peak resident %.1f MB) %s"
              % (per_entry, peak / 1024, verdict("memory-1m", per_entry)), flush=True)

        def script(text, cwd=root):
            return lambda: run([binary], stdin=text.encode(), cwd=cwd, transcript=True)

        load = script("start %s\n" % d["arc100k"])
        compare("load-100k", load, lambda: run(["unzip", "-Z1", d["zip100k"]]))

        load1m = script("start %s\n" % d["arc1m"])
        compare("load-1m-scaling", load1m, load)

        # Find's own cost: a run that loads the 1M archive and types one pattern, less a run that only
        # loads it, measured back to back, against the load itself.
        find1m = script("start %s\nmenu 40001\ntype 1101 *file0123456*\nkey escape\n" % d["arc1m"])
        compare("find-1m", lambda: max(find1m() - load1m(), 0.0), load1m)

        selects = " ".join("@%d" % i for i in range(100_000))
        base = "start %s\nselect 1000 big\n" % d["arcflat"]
        compare("select-all-100k", script(base + "select 1001 " + selects + "\nshow\n"), script(base + "show\n"))

        out_p = os.path.join(root, "out-project")
        out_r = os.path.join(root, "out-reference")

        def clean_outputs():
            for o in (out_p, out_r):
                shutil.rmtree(o, ignore_errors=True)
                os.makedirs(o)
            os.sync()

        export = "start %s\nselect 1000 many\nclick 1004\nclick 1\n" % d["arc10k"]
        compare("export-all-10k", script(export, cwd=out_p),
                lambda: run(["tar", "-xf", d["tar10k"], "-C", out_r]), prepare=clean_outputs)

        # Work copies, restored from their pristine files before every run and synced, so that no
        # run pays for writing out the restore's dirty pages.
        work = os.path.join(root, "work.gob")
        work_tar = os.path.join(root, "work.tar")
        work_zip = os.path.join(root, "work.zip")
        copy_new = os.path.join(root, "copy.gob")

        def restore(*pairs):
            def go():
                for pristine, path in pairs:
                    shutil.copyfile(pristine, path)
                if os.path.exists(copy_new):
                    os.unlink(copy_new)
                os.sync()
            return go

        def durable_copy():
            start = time.perf_counter()
            subprocess.run(["cp", work, copy_new], check=True)
            subprocess.run(["sync", copy_new], check=True)
            return time.perf_counter() - start

        imp = "start %s\nclick 1002\nchoose %s\nkey enter\n" % (work, d["small"])
        compare("import-one-100k", script(imp), durable_copy, prepare=restore((d["arc100k"], work)))
        delete = "start %s\nselect 1000 dir007\nselect 1001 file000007.bin\nclick 1016\n" % work
        compare("delete-one-100k", script(delete), durable_copy, prepare=restore((d["arc100k"], work)))

        def tar_delete():
            start = time.perf_counter()
            subprocess.run(["tar", "--delete", "-f", work_tar, "half"], check=True)
            subprocess.run(["sync", work_tar], check=True)
            return time.perf_counter() - start

        delete_dir = "start %s\nselect 1000 half\nclick 1016\nanswer yes\n" % work
        compare("delete-50k-of-100k", script(delete_dir), tar_delete,
                prepare=restore((d["archalf"], work), (d["tarhalf"], work_tar)))

        paths = " ".join(os.path.join(d["flat10k"], n) for n in d["names10k"])
        import_many = "start %s\nclick 1002\nchoose %s\nkey enter\n" % (work, paths)

        def zip_add():
            start = time.perf_counter()
            subprocess.run(["zip", "-q", "-0", "-@", work_zip], input="\n".join(d["names10k"]).encode(),
                           cwd=d["flat10k"], check=True)
            subprocess.run(["sync", work_zip], check=True)
            return time.perf_counter() - start

        compare("import-10k-into-100k", script(import_many), zip_add,
                prepare=restore((d["arc100k"], work), (d["zip100k"], work_zip)))

        rename = ("start %s\nselect 1000 dir007\nselect 1001 file000007.bin\nclick 1017\n"
                  "type 1014 renamed.bin\nclick 1\n" % work)
        compare("rename-one-100k", script(rename), load, prepare=restore((d["arc100k"], work)))

        # The first 1,000 files of the 50,000-file directory, each given a new name in it.
        old = ["h%06d.bin" % (2 * i) for i in range(1000)]
        new = ["r%06d.bin" % (2 * i) for i in range(1000)]
        rename_many = ("start %s\nselect 1000 half\nselect 1001 %s\nclick 1017\n" % (work, " ".join(old)) +
                       "".join("type 1014 %s\nclick 1\n" % n for n in new))
        if seven is None:
            RESULTS.append(("rename-1000-of-50k", False))
            print("figure rename-1000-of-50k unavailable (no 7z: apt-get install 7zip)", flush=True)
        else:
            pairs = []
            for o, n in zip(old, new):
                pairs += ["half/" + o, "half/" + n]
            compare("rename-1000-of-50k", script(rename_many),
                    lambda: run([seven, "rn", work_zip] + pairs),
                    prepare=restore((d["archalf"], work), (d["ziphalf"], work_zip)))

        if not cli or not os.path.exists(cli):
            for name in ("cli-list-100k", "cli-extract-100k", "cli-add-10k-into-100k"):
                print("figure %s skipped (no parcelscope-cli in this build)" % name, flush=True)
        else:
            compare("cli-list-100k", lambda: run([cli, "list", d["arc100k"]]),
                    lambda: run(["unzip", "-Z1", d["zip100k"]]))
            compare("cli-extract-100k", lambda: run([cli, "extract", d["arc100k"], "-C", out_p]),
                    lambda: run(["tar", "-xf", d["tar100k"], "-C", out_r]), prepare=clean_outputs)
            compare("cli-add-10k-into-100k", lambda: run([cli, "add", work] + d["names10k"], cwd=d["flat10k"]),
                    zip_add, prepare=restore((d["arc100k"], work), (d["zip100k"], work_zip)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    missed = [name for name, met in RESULTS if not met]
    print("all %d figures meet their targets" % len(RESULTS) if not missed else "missed: " + " ".join(missed),
          flush=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
