#!/usr/bin/env python3
"""Parcelscope benchmarks: each figure is the project's time over a reference measured in the same
run, each side the median of alternating runs of whole processes, so a shared, noisy machine still
gives comparable ratios. Data is made in TMP with a fixed seed. See benchmarks/README.md."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_data import make_big_files, make_data
from bench_figures import CLI_FIGURES, ONLY, RUNS, compare, finish, ratio_line, unavailable, verdict
from bench_run import (TAR_EXTRACT, BenchError, PeakMemory, mount_read, run, then_patch, then_sync,
                       then_sync_folder)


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


if __name__ == "__main__":
    sys.exit(main())
