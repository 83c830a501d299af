#!/usr/bin/python3
"""Runs every comparison of the benchmark suite and prints a table of ratios.

Each comparison runs its sides as whole processes, alternating (the order of the sides turns
round from one round to the next), for ROUNDS rounds; what a run needs (a fresh copy of a table,
a copy of a tree to purge) is prepared before it, outside the time. A ratio is the project's
time over the other side's in the same round; the table shows the median of the rounds and their
spread (min-max). See bench/README.md.

compare.py --build DIR --scratch DIR [--rounds N] [--records N] [--read-records N]
           [--files N] [--depth N] [--flat N] [--purge-files N] [--only NAME,...] [--strace]
"""
import argparse
import fcntl
import os
import pty
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_trees  # noqa: E402

DEVNULL = subprocess.DEVNULL


def run(argv, cwd=None, stdout=DEVNULL):
    subprocess.run(argv, cwd=cwd, stdin=DEVNULL, stdout=stdout, check=True)


def answered_o(argv):
    """Runs a terminal program in a pseudo-terminal and answers its O/N question with O."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.environ["TERM"] = "xterm"
        os.execv(argv[0], argv)
    seen, answered = b"", False
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        if not answered:
            seen = (seen + chunk)[-4096:]
            if b"O/N" in seen:
                os.write(fd, b"O")
                answered = True
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    if not answered or os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s: not answered or failed (%d)" % (argv, status))


class Side:
    def __init__(self, name, work, prepare=None):
        self.name, self.work, self.prepare = name, work, prepare


def measure(sides, rounds):
    """Times every side once a round, the order turning round; answers a list of times per side."""
    times = [[] for _ in sides]
    for r in range(rounds):
        order = list(range(len(sides)))
        shift = r % len(sides)
        order = order[shift:] + order[:shift]
        for i in order:
            if sides[i].prepare:
                sides[i].prepare()
            start = time.perf_counter()
            sides[i].work()
            times[i].append(time.perf_counter() - start)
    return times


ROWS = []


def compare(title, ours, others, rounds, targets):
    """`ours` against each of `others`; targets maps an other side's name to the target text."""
    sides = [ours] + others
    times = measure(sides, rounds)
    for i, other in enumerate(others, start=1):
        ratios = [a / b for a, b in zip(times[0], times[i])]
        ROWS.append((title, ours.name, other.name, statistics.median(times[0]),
                     statistics.median(times[i]), statistics.median(ratios), min(ratios),
                     max(ratios), targets.get(other.name, "")))
        print_row(ROWS[-1])


def print_header():
    print("| work | project side | against | project s | other s | ratio (median) | spread "
          "(min-max) | target |")
    print("|---|---|---|---:|---:|---:|---|---|")
    sys.stdout.flush()


def print_row(row):
    title, ours, other, a, b, ratio, low, high, target = row
    print("| %s | %s | %s | %.4f | %.4f | %.2f× | %.2f–%.2f | %s |"
          % (title, ours, other, a, b, ratio, low, high, target))
    sys.stdout.flush()


def strace_counts(argv, cwd=None):
    """The number of system calls of a run, children included (strace -c -f)."""
    out = "/tmp/bench-strace-%d.txt" % os.getpid()
    subprocess.run(["strace", "-c", "-f", "-o", out] + argv, cwd=cwd, stdin=DEVNULL,
                   stdout=DEVNULL, check=True)
    calls = {}
    with open(out) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[0].replace(".", "").isdigit() and parts[-1] != "total":
                calls[parts[-1]] = int(parts[3])
    os.remove(out)
    return calls


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--scratch", required=True)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--records", type=int, default=1000000, help="records appended")
    p.add_argument("--read-records", type=int, default=1000000, help="records of the read table")
    p.add_argument("--files", type=int, default=100000, help="files of the wide tree")
    p.add_argument("--depth", type=int, default=5000, help="levels of the deep tree")
    p.add_argument("--flat", type=int, default=200000, help="files of the flat directory")
    p.add_argument("--purge-files", type=int, default=100000, help="files of the tree purged")
    p.add_argument("--only", default="", help="comma list of: append,read,dump,catalog,purge")
    p.add_argument("--strace", action="store_true", help="also count system calls per file")
    a = p.parse_args()
    if a.rounds < 5:
        sys.exit("compare.py: at least 5 rounds")
    only = set(filter(None, a.only.split(",")))
    wanted = lambda name: not only or name in only  # noqa: E731

    build = os.path.abspath(a.build)
    bench = os.path.join(build, "bench")
    floors = os.path.join(bench, "floors")
    engine = os.path.join(bench, "engine_sides")
    shapelib = os.path.join(bench, "shapelib_peer")
    catalog = os.path.join(build, "catalog", "catalog")
    purge = os.path.join(build, "purge", "purge")
    dbftool = os.path.join(build, "dbftool", "dbftool")
    s = os.path.abspath(a.scratch)
    os.makedirs(s, exist_ok=True)
    template = os.path.join(s, "T")  # the empty catalogue table, T.DBF, as the engine makes it
    for leftover in os.listdir(s):
        path = os.path.join(s, leftover)
        shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    run([engine, "create", template])

    def fresh(name):
        return lambda: shutil.copyfile(template + ".DBF", os.path.join(s, name + ".DBF"))

    print_header()
    n = str(a.records)
    if wanted("append"):
        compare("append of %d catalogue records" % a.records,
                Side("engine (Blank, 3 puts, Append)",
                     lambda: run([engine, "append", os.path.join(s, "E"), n]), fresh("E")),
                [Side("floor (a) locked append", lambda: run([floors, "append",
                                                              os.path.join(s, "F.DBF"), n]),
                      fresh("F")),
                 Side("floor (a') with the engine's two guards",
                      lambda: run([floors, "append-guarded", os.path.join(s, "G.DBF"), n]),
                      fresh("G")),
                 Side("shapelib DBFWriteStringAttribute",
                      lambda: run([shapelib, "append", os.path.join(s, "S.DBF"), n]), fresh("S"))],
                a.rounds, {"floor (a) locked append": "≤ 1.1×"})

    big = os.path.join(s, "BIG.DBF")
    if wanted("read") or wanted("dump"):
        shutil.copyfile(template + ".DBF", big)
        run([floors, "append", big, str(a.read_records)])
    if wanted("read"):
        compare("cached read of %d records, 3 fields" % a.read_records,
                Side("engine read cache", lambda: run([engine, "read", os.path.join(s, "BIG")])),
                [Side("floor (b) 32 KiB reads", lambda: run([floors, "read", big])),
                 Side("shapelib DBFReadStringAttribute", lambda: run([shapelib, "read", big]))],
                a.rounds, {"floor (b) 32 KiB reads": "≤ 1.5×",
                           "shapelib DBFReadStringAttribute": "≤ 0.15×"})
    if wanted("dump"):
        dbfread = ("import sys, dbfread\nout = sys.stdout\n"
                   "for r in dbfread.DBF(sys.argv[1], encoding='cp437', raw=False):\n"
                   "    out.write(repr(r)); out.write('\\n')\n")
        compare("dump of %d records" % a.read_records,
                Side("dbftool dump", lambda: run([dbftool, "dump", big])),
                [Side("dbfdump (shapelib)", lambda: run(["dbfdump", big])),
                 Side("python3-dbfread", lambda: run(["/usr/bin/python3", "-c", dbfread, big]))],
                a.rounds, {"dbfdump (shapelib)": "≤ 0.8×"})
    if os.path.exists(big):
        os.remove(big)

    trees = os.path.join(s, "trees")
    start = os.path.join(s, "start")  # the current directory of catalog: DISK.CFG
    tables = os.path.join(s, "tables")
    os.makedirs(start)
    os.makedirs(tables)
    with open(os.path.join(start, "DISK.CFG"), "w") as f:
        f.write(tables + "/\r\n")
    if wanted("catalog"):
        os.makedirs(trees)
        make_trees.wide(os.path.join(trees, "wide"), a.files, 8, make_trees.random.Random(10))
        make_trees.deep(os.path.join(trees, "deep"), a.depth)
        make_trees.flat(os.path.join(trees, "flat"), a.flat)
        for kind, what in (("wide", "%d files, 8 levels" % a.files),
                           ("deep", "%d levels deep" % a.depth),
                           ("flat", "one directory of %d files" % a.flat)):
            tree = os.path.join(trees, kind)
            compare("catalog of %s" % what,
                    Side("catalog TREE < /dev/null", lambda: run([catalog, tree], cwd=start)),
                    [Side("floor (c) openat/fstatat walk + (a)",
                          lambda: run([floors, "catalog", tree, os.path.join(s, "C.DBF")]),
                          fresh("C")),
                     Side("floor (c') walk + (a')",
                          lambda: run([floors, "catalog-guarded", tree, os.path.join(s, "G.DBF")]),
                          fresh("G"))],
                    a.rounds, {"floor (c) openat/fstatat walk + (a)": "≤ 1.05×" if kind != "deep"
                               else "≤ 1.1×"})
            out = subprocess.run([floors, "read", os.path.join(tables, "tempo.dbf")],
                                 capture_output=True, text=True, check=True).stdout.split()[0]
            expected = {"wide": a.files, "deep": a.depth, "flat": a.flat}[kind]
            if int(out) != expected:
                print("| catalog of %s: %s records for %d files |" % (kind, out, expected))
    if wanted("purge"):
        master = os.path.join(s, "purge-master")
        make_trees.wide(master, a.purge_files, 8, make_trees.random.Random(11))
        victim = os.path.join(s, "purge-tree")

        def copy():
            make_trees.remove(victim)
            subprocess.run(["cp", "-a", master, victim], check=True)
        def purged(_):
            if os.listdir(victim):
                raise RuntimeError("purge left entries in " + victim)
        compare("purge of %d files, 8 levels" % a.purge_files,
                Side("purge answered O (pty)", lambda: purged(answered_o([purge, victim])), copy),
                [Side("floor (d) unlinkat walk", lambda: run([floors, "purge", victim]), copy),
                 Side("floor (d') unlinkat walk + fstatat", lambda: run([floors, "purge-mode", victim]),
                      copy),
                 Side("rm -rf", lambda: run(["rm", "-rf", victim]), copy)],
                a.rounds, {"floor (d) unlinkat walk": "≤ 1.1×", "rm -rf": "≤ 1.1×"})
        make_trees.remove(victim)
        make_trees.remove(master)

    if a.strace:
        print()
        print("| system calls | project | floor |")
        print("|---|---:|---:|")
        tree = os.path.join(s, "strace-tree")
        make_trees.wide(tree, 20000, 8, make_trees.random.Random(12))
        c = strace_counts([catalog, tree], cwd=start)
        ours = sum(c.values())
        fresh("C")()
        floor = sum(strace_counts([floors, "catalog", tree, os.path.join(s, "C.DBF")]).values())
        print("| catalog of 20,000 files, per file | %.2f | %.2f |" % (ours / 20000, floor / 20000))
        for side, name in ((engine, "E"), (floors, "F")):
            fresh(name)()
        e = strace_counts([engine, "append", os.path.join(s, "E"), "100000"])
        f = strace_counts([floors, "append", os.path.join(s, "F.DBF"), "100000"])
        print("| append of 100,000 records, per append | %.2f | %.2f |"
              % (sum(e.values()) / 1e5, sum(f.values()) / 1e5))
        for label, calls in (("catalog 20k", c), ("engine append 100k", e),
                             ("floor append 100k", f)):
            if calls:
                top = sorted(calls.items(), key=lambda kv: -kv[1])[:8]
                print("|   %s: %s |" % (label, ", ".join("%s %d" % kv for kv in top)))
        make_trees.remove(tree)


if __name__ == "__main__":
    main()
