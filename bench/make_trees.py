#!/usr/bin/python3
"""Makes the reproducible trees of the benchmarks (the same seed gives the same trees):

  wide/  FILES files in directories up to LEVELS deep, 10-200 files a directory
  deep/  a chain of DEPTH directories, one file in each (made relative to the open parent,
         so that no path length limit applies)
  flat/  one directory of FLAT files

make_trees.py DEST [--files N] [--levels N] [--depth N] [--flat N] [--seed N] [--only NAME]
"""
import argparse
import os
import random
import shutil


def make_file(dir_fd, name):
    os.close(os.open(name, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o644, dir_fd=dir_fd))


def wide(dest, files, levels, rng):
    """Directories are taken from a frontier in random order, so that every depth is reached."""
    os.mkdir(dest)
    frontier = [(dest, 1)]
    # One chain to the deepest level first, so that the tree has all its levels.
    path = dest
    for level in range(2, levels + 1):
        path = os.path.join(path, "lvl%d" % level)
        os.mkdir(path)
        frontier.append((path, level))
    left, serial = files, 0
    while left > 0:
        if not frontier:
            frontier.append((dest, 1))
        path, level = frontier.pop(rng.randrange(len(frontier)))
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        count = min(left, rng.randint(10, 200))
        for _ in range(count):
            make_file(fd, "f%07d.dat" % serial)
            serial += 1
        left -= count
        if level < levels:
            for s in range(rng.randint(1, 4)):
                name = "d%06d" % serial + chr(ord("a") + s)
                os.mkdir(name, dir_fd=fd)
                frontier.append((os.path.join(path, name), level + 1))
        os.close(fd)


def deep(dest, depth):
    os.mkdir(dest)
    fd = os.open(dest, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(depth):
        make_file(fd, "f%05d.dat" % level)
        os.mkdir("d", dir_fd=fd)
        sub = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = sub
    os.close(fd)


def flat(dest, count):
    os.mkdir(dest)
    fd = os.open(dest, os.O_RDONLY | os.O_DIRECTORY)
    for i in range(count):
        make_file(fd, "f%07d.dat" % i)
    os.close(fd)


def remove(path):
    """Removes a tree of any depth (shutil.rmtree works relative to open directories)."""
    if os.path.lexists(path):
        shutil.rmtree(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dest")
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--levels", type=int, default=8)
    parser.add_argument("--depth", type=int, default=5000)
    parser.add_argument("--flat", type=int, default=200000)
    parser.add_argument("--seed", type=int, default=10)
    parser.add_argument("--only", choices=["wide", "deep", "flat"])
    a = parser.parse_args()
    os.makedirs(a.dest, exist_ok=True)
    if a.only in (None, "wide"):
        remove(os.path.join(a.dest, "wide"))
        wide(os.path.join(a.dest, "wide"), a.files, a.levels, random.Random(a.seed))
    if a.only in (None, "deep"):
        remove(os.path.join(a.dest, "deep"))
        deep(os.path.join(a.dest, "deep"), a.depth)
    if a.only in (None, "flat"):
        remove(os.path.join(a.dest, "flat"))
        flat(os.path.join(a.dest, "flat"), a.flat)


if __name__ == "__main__":
    main()
