"""The benchmarks' data: archives of this kind packed by hand, the same files on disk, and the
references' tar and zip of them, all made with a fixed seed."""

import os
import random
import struct
import subprocess

SEED = 20261221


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
