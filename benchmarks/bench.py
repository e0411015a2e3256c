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

# What tar is given so that it only makes the files, as an extraction of an archive of this kind
# does: no owner, no mode and no times of the archive set on them.
TAR_EXTRACT = ["tar", "-x", "-m", "--no-same-owner", "--no-same-permissions"]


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
    names100k = ["dir%03d\\file%06d.bin" % (i % 300, i) for i in range(100_000)]
    entries = files_tree(rng, files_dir, names100k)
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

    # 100 of the 100k archive's files with new contents, spread over its index, under the same
    # relative paths. They are made newer than the tar's members by a minute, since tar -u
    # appends only a file newer than its member and the tar keeps whole seconds.
    changed_dir = os.path.join(root, "changed")
    data["changed"] = changed_dir
    data["changed100"] = [names100k[i].replace("\\", "/") for i in range(500, 100_000, 1000)]
    for name in data["changed100"]:
        path = os.path.join(changed_dir, name)
        save(path, rng.randbytes(rng.randint(0, 2000)))
        newer = os.stat(os.path.join(files_dir, name)).st_mtime + 60
        os.utime(path, (newer, newer))

    data["small"] = os.path.join(root, "small.bin")
    save(data["small"], rng.randbytes(100))
    return data


def make_big_files(root, count, size):
    """count files of size bytes each for the memory of a large Import, each different from the
    others in its first bytes."""
    rng = random.Random(SEED + 1)
    body = rng.randbytes(size)
    folder = os.path.join(root, "big")
    os.makedirs(folder)
    paths = []
    for i in range(count):
        path = os.path.join(folder, "big%03d.bin" % i)
        with open(path, "wb") as f:
            f.write(struct.pack("<Q", i) + body[8:])
        paths.append(path)
    return paths


class BenchError(Exception):
    pass


class Unsupported(Exception):
    """A command this build does not have yet: it refused the command line with status 2."""


def run(cmd, stdin=None, cwd=None, transcript=False, new_syntax=False):
    """Runs one process, returns its time. A project run's transcript is read for error boxes: an
    operation that failed must not count as a fast one. The script and the transcript go through
    files, as a batch run's do: a pipe whose other end this process reads would wake it at every
    transcript line (two a file in Export All) and charge the project for the reading, while the
    references write to /dev/null. With new_syntax, the command line is one this build may not
    take yet, and its status 2 says so."""
    with tempfile.TemporaryFile() as script, tempfile.TemporaryFile() as out:
        if stdin is not None:
            script.write(stdin)
            script.flush()
            script.seek(0)
        start = time.perf_counter()
        p = subprocess.run(cmd, stdin=script if stdin is not None else subprocess.DEVNULL, cwd=cwd,
                           stdout=out if transcript else subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if p.returncode == 2 and new_syntax:
            print("  (%s said: %s)" % (os.path.basename(cmd[0]), p.stderr.decode(errors="replace").strip()[:300]),
                  file=sys.stderr, flush=True)
            raise Unsupported()
        if p.returncode != 0:
            raise BenchError("%s: %s" % (os.path.basename(cmd[0]), p.stderr.decode(errors="replace").strip()[:300]))
        if transcript:
            out.seek(0)
            check_transcript(cmd, out.read())
    return elapsed


def check_transcript(cmd, transcript):
    for line in transcript.decode(errors="replace").splitlines():
        if line.startswith('box "Error"'):
            raise BenchError("%s showed %s" % (os.path.basename(cmd[0]), line[:300]))


def sync_file(path):
    subprocess.run(["sync", path], check=True)


def then_sync(cmd, path, **kwargs):
    """The reference's own durability: the file it wrote on the disk, as the project's rewrite or
    rename makes sure of its own."""
    def go():
        start = time.perf_counter()
        run(cmd, **kwargs)
        sync_file(path)
        return time.perf_counter() - start
    return go


def then_sync_folder(cmd, folder):
    """The reference's own durability where the project's is one flush of the file system it wrote
    to: an extraction over existing files flushes the files that replaced old ones together at its
    end, so tar's files over the same are flushed too (sync -f, the same syncfs)."""
    def go():
        start = time.perf_counter()
        run(cmd)
        subprocess.run(["sync", "-f", folder], check=True)
        return time.perf_counter() - start
    return go


def patch_names(path, records):
    """The least a durable rename in place can do: each record's 128-byte name written over (here
    with the bytes it holds, so the archive stays as it was), then one flush of the file. It runs in
    this process, so no program start is charged to the floor."""
    start = time.perf_counter()
    fd = os.open(path, os.O_RDWR)
    try:
        for r in records:
            at = 16 + 136 * r + 8
            os.pwrite(fd, os.pread(fd, 128, at), at)
        os.fsync(fd)
    finally:
        os.close(fd)
    return time.perf_counter() - start


def then_patch(first, path, records):
    """A reference of two parts: what the project must do anyway before it renames (load or read the
    index, a whole process), then the floor of the writes themselves."""
    def go():
        return first() + patch_names(path, records)
    return go


def mount_read(cli, archive, point, out):
    """Mounts the archive at point as a user does (read-write), copies every file out of it into
    the folder out (cp -r: each file opened, read through the mount and written as a new file, one
    at a time), unmounts it and waits for the mount to end; its time, or Unsupported for a build
    without mount."""
    start = time.perf_counter()
    p = subprocess.Popen([cli, "mount", archive, point, "--foreground"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    try:
        while not os.path.ismount(point):
            if p.poll() is not None:
                why = p.stderr.read().decode(errors="replace").strip()
                if p.returncode == 2 and "unknown command" in why:
                    raise Unsupported()
                raise BenchError("mount: " + why[:300])
            if time.perf_counter() - start > 60:
                raise BenchError("mount: not mounted after a minute")
            time.sleep(0.002)
        subprocess.run(["cp", "-r", point + "/.", out], check=True)
        subprocess.run(["fusermount3", "-u", point], check=True)
        p.wait(timeout=60)
    finally:
        if p.poll() is None:
            subprocess.run(["fusermount3", "-u", "-z", point])
            p.kill()
            p.wait()
    if p.returncode != 0:
        raise BenchError("mount: " + p.stderr.read().decode(errors="replace").strip()[:300])
    return time.perf_counter() - start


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


class PeakMemory:
    """Peak resident memory of one process, in kilobytes, through the small peak-memory program
    (benchmarks/peak_memory.c) rather than straight from this one."""

    def __init__(self, helper, root):
        self.helper = helper
        self.result = os.path.join(root, "peak.txt")

    def __call__(self, cmd, stdin=None, transcript=False, new_syntax=False):
        run([self.helper, self.result] + cmd, stdin=stdin, transcript=transcript, new_syntax=new_syntax)
        with open(self.result) as f:
            return int(f.read())


def main():
    binary, cli, helper = sys.argv[1], sys.argv[2], sys.argv[3]
    seven = next((t for t in ("7z", "7zz", "7za") if shutil.which(t)), None)
    tmp = os.environ.get("TMP") or tempfile.gettempdir()
    root = tempfile.mkdtemp(prefix="parcelscope-bench-", dir=tmp)
    have_cli = bool(cli) and os.path.exists(cli)
    try:
        print("making data in %s ..." % root, file=sys.stderr, flush=True)
        d = make_data(root)
        os.sync()
        peak = PeakMemory(helper, root)

        def script(text, cwd=root):
            return lambda: run([binary], stdin=text.encode(), cwd=cwd, transcript=True)

        def script_peak(text):
            return peak([binary], stdin=text.encode(), transcript=True)

        if not ONLY or "memory-1m" in ONLY:
            try:
                kb = script_peak("start %s\n" % d["arc1m"])
                per_entry = kb * 1024 / 1e6
                print("figure memory-1m %.1f (bytes per entry; peak resident %.1f MB) %s"
                      % (per_entry, kb / 1024, verdict("memory-1m", per_entry)), flush=True)
            except BenchError as e:
                unavailable("memory-1m", e)

        load = script("start %s\n" % d["arc100k"])
        compare("load-100k", load, lambda: run(["unzip", "-Z1", d["zip100k"]]))

        load1m = script("start %s\n" % d["arc1m"])
        compare("load-1m-scaling", load1m, load)

        # Find's own cost: 20 Finds over the 1M names less one, so the load and the dialog's own
        # opening cancel out, as a share of the load itself. Each Find has a pattern of its own, so
        # none can answer from the one before. The three runs alternate, and each is the median of
        # its own; the difference is not clamped, since noise that makes it negative is a fact of
        # this run worth seeing.
        def finds(count):
            return script("start %s\n" % d["arc1m"] +
                          "".join("menu 40001\ntype 1101 *file%07d*\nkey escape\n" % (123456 + 37 * k)
                                  for k in range(count)))
        if not ONLY or "find-1m" in ONLY:
            find20, find1 = finds(20), finds(1)
            t20, t1, tl = [], [], []
            try:
                for _ in range(RUNS):
                    t20.append(find20())
                    t1.append(find1())
                    tl.append(load1m())
                one = (statistics.median(t20) - statistics.median(t1)) / 19
                ratio_line("find-1m", one, statistics.median(tl))
            except BenchError as e:
                unavailable("find-1m", e)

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
                lambda: run(TAR_EXTRACT + ["-f", d["tar10k"], "-C", out_r]), prepare=clean_outputs)

        def outputs_holding(tar):
            """Both output folders holding the files the figure's run writes over, as a first
            extraction leaves them."""
            def go():
                clean_outputs()
                for o in (out_p, out_r):
                    subprocess.run(TAR_EXTRACT + ["-f", tar, "-C", o], check=True)
                os.sync()
            return go

        # Export All over the files a first Export All wrote, against tar over the same files: each
        # run leaves the folder as it found it, so only the writes of the run before are synced.
        compare("export-all-over-10k", script(export, cwd=out_p),
                then_sync_folder(TAR_EXTRACT + ["-f", d["tar10k"], "-C", out_r], out_r), prepare=os.sync,
                first=outputs_holding(d["tar10k"]))

        # Work copies, restored from their pristine files before every run and synced, so that no
        # run pays for writing out the restore's dirty pages.
        work = os.path.join(root, "work.gob")
        work_tar = os.path.join(root, "work.tar")
        work_zip = os.path.join(root, "work.zip")
        new_gob = os.path.join(root, "new.gob")
        new_tar = os.path.join(root, "new.tar")
        copy_new = os.path.join(root, "copy.gob")

        def restore(*pairs):
            def go():
                for pristine, path in pairs:
                    shutil.copyfile(pristine, path)
                for made in (copy_new, new_gob, new_tar):
                    if os.path.exists(made):
                        os.unlink(made)
                os.sync()
            return go

        durable_copy = then_sync(["cp", work, copy_new], copy_new)

        imp = "start %s\nclick 1002\nchoose %s\nkey enter\n" % (work, d["small"])
        compare("import-one-100k", script(imp), durable_copy, prepare=restore((d["arc100k"], work)))
        delete = "start %s\nselect 1000 dir007\nselect 1001 file000007.bin\nclick 1016\n" % work
        compare("delete-one-100k", script(delete), durable_copy, prepare=restore((d["arc100k"], work)))

        delete_dir = "start %s\nselect 1000 half\nclick 1016\nanswer yes\n" % work
        compare("delete-50k-of-100k", script(delete_dir), then_sync(["tar", "--delete", "-f", work_tar, "half"], work_tar),
                prepare=restore((d["archalf"], work), (d["tarhalf"], work_tar)))

        # tar appends the files after the members it has, as the archive takes them after its
        # entries; zip would also work out a checksum of every byte, which an archive of this kind
        # never does.
        tar_append = then_sync(["tar", "-rf", work_tar, "-C", d["flat10k"], "-T", "-"], work_tar,
                               stdin="\n".join(d["names10k"]).encode())
        paths = " ".join(os.path.join(d["flat10k"], n) for n in d["names10k"])
        import_many = "start %s\nclick 1002\nchoose %s\nkey enter\n" % (work, paths)
        compare("import-10k-into-100k", script(import_many), tar_append,
                prepare=restore((d["arc100k"], work), (d["tar100k"], work_tar)))
        # An archive of this kind keeps its index before its data, and a change of its entries is
        # written as a whole new packed archive, so adding copies every kept entry where tar only
        # appends. Beside the least that same durable work can cost: the archive copied by cp (the
        # kernel's copy, page for page), then the files appended by tar, both flushed; for the
        # window, after the load it must do first, as rename-one-100k-floor has it.
        def copy_then_append():
            start = time.perf_counter()
            run(["cp", work, copy_new])
            run(["tar", "-rf", work_tar, "-C", d["flat10k"], "-T", "-"], stdin="\n".join(d["names10k"]).encode())
            subprocess.run(["sync", copy_new, work_tar], check=True)
            return time.perf_counter() - start
        load_work = script("start %s\n" % work)
        compare("import-10k-into-100k-floor", script(import_many), lambda: load_work() + copy_then_append(),
                prepare=restore((d["arc100k"], work), (d["tar100k"], work_tar)))

        # Peak memory of an Import of 1 GB of files, over the load's own: what the Import itself
        # holds while it writes. The files are made only for this figure and go after it.
        if not ONLY or "import-memory-1g" in ONLY:
            big = make_big_files(root, 200, 5 << 20)
            try:
                restore((d["arc100k"], work))()
                loaded = script_peak("start %s\n" % work)
                imported = script_peak("start %s\nclick 1002\nchoose %s\nkey enter\n" % (work, " ".join(big)))
                above = (imported - loaded) / 1024
                print("figure import-memory-1g %.1f (MB above the load; peak resident %.1f MB, the load's %.1f MB) %s"
                      % (above, imported / 1024, loaded / 1024, verdict("import-memory-1g", above)), flush=True)
            except BenchError as e:
                unavailable("import-memory-1g", e)
            finally:
                shutil.rmtree(os.path.dirname(big[0]), ignore_errors=True)
                restore((d["arc100k"], work))()

        # 7-Zip renames a member by writing the zip anew; it is the one peer with a command for it.
        rename = ("start %s\nselect 1000 dir007\nselect 1001 file000007.bin\nclick 1017\n"
                  "type 1014 renamed.bin\nclick 1\n" % work)
        # The first 1,000 files of the 50,000-file directory, each given a new name in it.
        old = ["h%06d.bin" % (2 * i) for i in range(1000)]
        new = ["r%06d.bin" % (2 * i) for i in range(1000)]
        pairs = []
        for o, n in zip(old, new):
            pairs += ["half/" + o, "half/" + n]
        rename_many = ("start %s\nselect 1000 half\nselect 1001 %s\nclick 1017\n" % (work, " ".join(old)) +
                       "".join("type 1014 %s\nclick 1\n" % n for n in new))
        if seven is None:
            for name in ("rename-one-100k", "rename-1000-of-50k"):
                unavailable(name, "no 7z: apt-get install 7zip")
        else:
            compare("rename-one-100k", script(rename),
                    then_sync([seven, "rn", work_zip, "dir007/file000007.bin", "dir007/renamed.bin"], work_zip),
                    prepare=restore((d["arc100k"], work), (d["zip100k"], work_zip)))
            compare("rename-1000-of-50k", script(rename_many), then_sync([seven, "rn", work_zip] + pairs, work_zip),
                    prepare=restore((d["archalf"], work), (d["ziphalf"], work_zip)))
        # 7z rn writes the whole zip anew, so beside it a rename in place looks free and no regression
        # would show; beside the floor of the same work (the load, then the name written and flushed)
        # it shows what the journal and the lock cost.
        compare("rename-one-100k-floor", script(rename), then_patch(script("start %s\n" % work), work, [7]),
                prepare=restore((d["arc100k"], work)))

        if not have_cli:
            for name in CLI_FIGURES:
                print("figure %s skipped (no parcelscope-cli in this build)" % name, flush=True)
            return finish()

        compare("cli-list-100k", lambda: run([cli, "list", d["arc100k"]]),
                lambda: run(["unzip", "-Z1", d["zip100k"]]))
        compare("cli-list-long-100k", lambda: run([cli, "list", "-l", d["arc100k"]]),
                lambda: run([cli, "list", d["arc100k"]]))
        # What a shell's completion runs for a word inside a directory: the next level alone.
        compare("cli-complete-100k", lambda: run([cli, "list", "--complete", d["arc100k"], "dir200/"], new_syntax=True),
                lambda: run([cli, "list", d["arc100k"]]))
        compare("cli-check-1m", lambda: run([cli, "check", d["arc1m"]]), lambda: run([cli, "list", d["arc1m"]]))
        if not ONLY or "cli-check-memory-1m" in ONLY:
            try:
                kb = peak([cli, "check", d["arc1m"]])
                per_entry = kb * 1024 / 1e6
                print("figure cli-check-memory-1m %.1f (bytes per entry; peak resident %.1f MB) %s"
                      % (per_entry, kb / 1024, verdict("cli-check-memory-1m", per_entry)), flush=True)
            except BenchError as e:
                unavailable("cli-check-memory-1m", e)

        compare("cli-extract-100k", lambda: run([cli, "extract", d["arc100k"], "-C", out_p]),
                lambda: run(TAR_EXTRACT + ["-f", d["tar100k"], "-C", out_r]), prepare=clean_outputs)
        # The same over the files of a first extraction: each file replaced by a whole new one.
        compare("cli-extract-over-100k", lambda: run([cli, "extract", d["arc100k"], "-C", out_p]),
                then_sync_folder(TAR_EXTRACT + ["-f", d["tar100k"], "-C", out_r], out_r), prepare=os.sync,
                first=outputs_holding(d["tar100k"]))
        # One entry from the middle of the index, made as a file in its folder; unzip only writes
        # its bytes to standard output.
        one = "dir200/file050000.bin"
        compare("cli-extract-one-100k", lambda: run([cli, "extract", d["arc100k"], "-C", out_p, one]),
                lambda: run(["unzip", "-p", d["zip100k"], one]), prepare=clean_outputs)

        compare("cli-add-10k-into-100k", lambda: run([cli, "add", work] + d["names10k"], cwd=d["flat10k"]),
                tar_append, prepare=restore((d["arc100k"], work), (d["tar100k"], work_tar)))
        compare("cli-add-10k-into-100k-floor", lambda: run([cli, "add", work] + d["names10k"], cwd=d["flat10k"]),
                copy_then_append, prepare=restore((d["arc100k"], work), (d["tar100k"], work_tar)))
        compare("cli-update-100-of-100k",
                lambda: run([cli, "add", work, "-u", "-C", d["changed"]] + d["changed100"], new_syntax=True),
                then_sync(["tar", "-uf", work_tar, "-C", d["changed"]] + ["./" + n for n in d["changed100"]],
                          work_tar),
                prepare=restore((d["arc100k"], work), (d["tar100k"], work_tar)))
        compare("cli-create-10k", lambda: run([cli, "create", new_gob, "-C", d["flat10k"]], new_syntax=True),
                then_sync(["tar", "-cf", new_tar, "-C", d["flat10k"], "."], new_tar), prepare=restore())
        if seven is None:
            unavailable("cli-rename-1000-of-50k", "no 7z: apt-get install 7zip")
        else:
            compare("cli-rename-1000-of-50k", lambda: run([cli, "rename", work] + pairs, new_syntax=True),
                    then_sync([seven, "rn", work_zip] + pairs, work_zip),
                    prepare=restore((d["archalf"], work), (d["ziphalf"], work_zip)))
        # As rename-one-100k-floor: the index read as list reads it, then the 1,000 names written and
        # one flush.
        compare("cli-rename-1000-of-50k-floor", lambda: run([cli, "rename", work] + pairs, new_syntax=True),
                then_patch(lambda: run([cli, "list", work]), work, range(0, 2000, 2)),
                prepare=restore((d["archalf"], work)))

        # Every file of the archive read through the mount as a user reads it (a read-write mount,
        # one file at a time), against extract of the same archive into files, one process. Both
        # sides read every entry's bytes once and write the same tree of files into an empty folder
        # of the same file system (cp -r out of a mount makes what extract makes), so neither is
        # spared the other's writing. The mount's start (which loads the index) and its end are in
        # the project's time.
        if not os.access("/dev/fuse", os.R_OK | os.W_OK) or not shutil.which("fusermount3"):
            unavailable("mount-read-100k", "no FUSE here: /dev/fuse and fusermount3 (apt-get install fuse3)")
        else:
            point = os.path.join(root, "mnt")
            os.makedirs(point, exist_ok=True)
            compare("mount-read-100k", lambda: mount_read(cli, d["arc100k"], point, out_p),
                    lambda: run([cli, "extract", d["arc100k"], "-C", out_r]), prepare=clean_outputs)
        return finish()
    finally:
        shutil.rmtree(root, ignore_errors=True)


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


if __name__ == "__main__":
    sys.exit(main())
