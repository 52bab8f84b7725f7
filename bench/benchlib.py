"""The measuring kit that bench/run and its peer rows share: timed runs in
turns, the ratio of a row, the scratch inputs, the table, and a wine prefix
with its own persistent server."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
GNU_TIME = "/usr/bin/time"


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def log(text):
    print(text, file=sys.stderr, flush=True)


class Cmd:
    """A command to time: `setup` runs before it (untimed), the files in
    `inputs` are read into the page cache, and `check` runs after it."""
    def __init__(self, argv, env=None, setup=None, check=None, inputs=()):
        self.argv, self.env, self.setup, self.check, self.inputs = argv, env, setup, check, inputs


def warm(paths):
    """Reads the files through the page cache. Some virtual machines evict
    pages that were not touched for a minute (DAMON's pageout), so "the page
    cache is warm" has to be made true before every run."""
    buffer = bytearray(MiB)
    for path in paths:
        if os.path.isdir(path):
            warm(os.path.join(path, name) for name in os.listdir(path))
        elif os.path.isfile(path):
            with open(path, "rb", buffering=0) as f:
                while f.readinto(buffer):
                    pass


def run_once(cmd):
    """Wall time in seconds, peak RSS in KiB and CPU time (user and system,
    of the command and what it waited for) in seconds of one run of `cmd`. Its
    output goes to files, not pipes: a process that it leaves behind (wine's
    console host and desktop) would hold a pipe open, and the run would be
    timed until that process ends."""
    if cmd.setup:
        cmd.setup()
    warm(cmd.inputs)
    os.sync()
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile() as rss:
        start = time.perf_counter()
        code = subprocess.run([GNU_TIME, "-o", rss.name, "-f", "%M %U %S"] + cmd.argv, env=cmd.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err).returncode
        elapsed = time.perf_counter() - start
        if code != 0:
            err.seek(0)
            raise RuntimeError("failed (%d): %s\n%s" % (code, " ".join(cmd.argv),
                                                         err.read().decode(errors="replace")))
        peak, user, system = open(rss.name).read().strip().splitlines()[-1].split()
    if cmd.check:
        cmd.check()
    return elapsed, int(peak), float(user) + float(system)


def measure(cmds, runs):
    """Runs the commands of `cmds` (name -> Cmd) in turns, `runs` rounds, the
    order flipped every round. Returns name -> (list of times, peak RSS,
    list of CPU times)."""
    names = list(cmds)
    times = {n: [] for n in names}
    cpu = {n: [] for n in names}
    rss = {n: 0 for n in names}
    for round_ in range(runs):
        for name in (names if round_ % 2 == 0 else reversed(names)):
            t, r, c = run_once(cmds[name])
            times[name].append(t)
            cpu[name].append(c)
            rss[name] = max(rss[name], r)
    return {n: (times[n], rss[n], cpu[n]) for n in names}


def ratio(ours, theirs, minus=0.0):
    return statistics.median((a - minus) / b for a, b in zip(ours, theirs))


# ---------------------------------------------------------------- inputs

def random_file(path, size, head=b"", mode=0o644):
    """`head`, then random bytes up to `size` bytes in all."""
    block = os.urandom(MiB)
    with open(path, "wb") as out:
        out.write(head)
        left = size - len(head)
        while left > 0:
            out.write(block[:min(left, MiB)])
            left -= MiB
            block = block[1:] + block[:1]  # no two blocks alike
    os.chmod(path, mode)


def remove(*paths):
    for path in paths:
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)


def clear_folder(path):
    """Empties `path` (kept) so that no run sees the leftovers of another."""
    if os.path.isdir(path):
        for name in os.listdir(path):
            remove(os.path.join(path, name))


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, ours, base_name, base, rat, target=None, met=None, rss=None):
        self.rows.append((what, ours, base_name, base, rat, target, met, rss))
        log("  %-46s %8.3f s | %-26s %8.3f s | ratio %6.2f%s%s" % (
            what, ours, base_name, base, rat,
            "" if target is None else "  target %s %s" % (target, "met" if met else "MISSED"),
            "" if rss is None else "  peak %.1f MiB" % (rss / 1024)))

    def markdown(self):
        lines = ["| Row | Ours (s) | Against | Theirs (s) | Ratio | Target | Met | Peak RSS ours |",
                 "|---|---:|---|---:|---:|---|---|---:|"]
        for what, ours, base_name, base, rat, target, met, rss in self.rows:
            lines.append("| %s | %.3f | %s | %.3f | %.2f | %s | %s | %s |" % (
                what, ours, base_name, base, rat, target or "", "" if met is None else ("yes" if met else "**no**"),
                "" if rss is None else "%.2f MiB" % (rss / 1024)))
        return "\n".join(lines)


def cpu_counters():
    """(busy, steal) seconds of all CPUs since boot, from /proc/stat: time
    spent running anything, and time the host gave this machine's virtual
    CPUs to someone else. Their growth over a row tells whether a second
    core was there to be had. (0, 0) where /proc/stat is missing."""
    try:
        with open("/proc/stat") as f:
            fields = [int(x) for x in f.readline().split()[1:]]
    except (OSError, ValueError):
        return 0.0, 0.0
    tick = os.sysconf("SC_CLK_TCK")
    user, nice, system, _idle, _iowait, irq, softirq, steal = (fields + [0] * 8)[:8]
    return (user + nice + system + irq + softirq) / tick, steal / tick


def size_tag(size):
    return "%d MiB" % (size // MiB) if size < 1024 * MiB else "%d GiB" % (size // (1024 * MiB))


# ---------------------------------------------------------------- wine


def zpath(path):
    """The Windows name wine gives a Unix path (drive Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


class WinePrefix:
    """A throw-away wine prefix under `root` with a persistent wine server,
    so that no timed run pays for starting one. Use it with `with`: the
    server is ended on the way out."""

    # The tests' wine environment (prefix, DLL overrides, server, display).
    SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "wine", "wine-env")

    def __init__(self, root, env):
        self.root = root
        self.display = ["--display", env["DISPLAY"]] if env.get("DISPLAY") else []
        listed = subprocess.run([self.SCRIPT] + self.display + [root, "env"], env=env, check=True,
                                stdout=subprocess.PIPE, text=True).stdout
        self.env = {k: v for k, v in env.items() if k != "DISPLAY"}
        self.env.update(line.split("=", 1) for line in listed.splitlines() if "=" in line)
        self.prefix = self.env["WINEPREFIX"]
        self.home = self.env["HOME"]

    def __enter__(self):
        sh([self.SCRIPT] + self.display + [self.root, "prepare"], env=self.env)
        users = os.path.join(self.prefix, "drive_c/users")
        user = next(n for n in os.listdir(users) if n != "Public" and
                    os.path.isdir(os.path.join(users, n, "AppData")))
        self.roaming = os.path.join(users, user, "AppData/Roaming")
        self.local = os.path.join(users, user, "AppData/Local")
        self.documents = os.path.join(users, user, "Documents")
        return self

    def __exit__(self, *_):
        subprocess.run([self.SCRIPT, self.root, "finish"], env=self.env)
