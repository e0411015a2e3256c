"""Running the processes a figure times: the project's and the references', each a whole process,
with the references' own durability and the floors of the work itself."""

import os
import subprocess
import sys
import tempfile
import time

# What tar is given so that it only makes the files, as an extraction of an archive of this kind
# does: no owner, no mode and no times of the archive set on them.
TAR_EXTRACT = ["tar", "-x", "-m", "--no-same-owner", "--no-same-permissions"]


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
