"""The long session: the program at its login page through many page loads, retry cycles (the
login host down, then up again) and web process crashes, its process tree read before, after
the first 10 cycles of each kind and after all of them. bench.py runs it (--soak-only, or last
in a whole run).

Each kind of cycle is driven through the page's held request (bench/pages/soak.html,
bench_server's /bench/next) and the program's own diagnostics on stderr; every wait is for what
the server or the program reports, except the spacing of crashes, which is the program's own
rule of time (at most three reloads within 60 s).
"""
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

# What the program does with a killed web process: at most this many reloads within this window
# (platform/BrowserHost.cpp); a crash is made only when the window allows a reload, a second
# late at the earliest.
CRASH_RELOADS, CRASH_WINDOW_S = 3, 60
FIRST_CYCLES = 10
IDLE_SECONDS = 10
# Kinds of process in the tree; "other" is bubblewrap's own (and WebKit's D-Bus proxy where there
# is a bus), read but left out of the table.
KINDS = ("program", "web", "network", "other")
KIND_NAMES = {"program": "the program's process", "web": "web process(es)",
              "network": "network process"}


def children_map():
    """Every process's children, from /proc (the fourth field of stat is the parent)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def process_tree(pid):
    """(pid, kind) of the program and every descendant. With WebKit's sandbox the web process
    is bubblewrap's grandchild; the network process is the program's child."""
    children = children_map()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        name = comm(p)
        if p == pid:
            kind = "program"
        elif name.startswith("WebKitWebProces"):
            kind = "web"
        elif name.startswith("WebKitNetworkPr"):
            kind = "network"
        else:
            kind = "other"
        found.append((p, kind))
        todo.extend(children.get(p, []))
    return found


def field_kb(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def context_switches(pid):
    """Voluntary and involuntary context switches of each of the process's threads, by id."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        path = "/proc/%d/task/%s/status" % (pid, task)
        counts[task] = sum(field_kb(path, field) or 0 for field in (
            "voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"))
    return counts


class Program:
    """The real program (or another command: the baseline) at the soak page, its diagnostics
    (stderr) read on a thread."""

    def __init__(self, bench, run_dir, command=None):
        env = bench.env(run_dir)
        env.pop("G_MESSAGES_DEBUG", None)
        self.process = subprocess.Popen(command or [bench.program], env=env, cwd=run_dir,
                                        stderr=subprocess.PIPE, text=True)
        self.pid = self.process.pid
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, text, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the program ended (%d)" % self.process.returncode)
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if text in line:
                return line
        raise RuntimeError("the program never said '%s'" % text)

    def tree(self):
        return process_tree(self.pid)

    def settle(self, most_s=20):
        """Waits until the whole tree has been quiet for a second (at most 2 clock ticks of
        processor time in it), at most `most_s` seconds: readings are not taken while a page is
        still being laid out or collected."""
        deadline = time.monotonic() + most_s
        while time.monotonic() < deadline:
            pids = [p for p, _ in self.tree()]
            before = cpu_ticks(pids)
            time.sleep(1)
            if cpu_ticks(pids) - before <= 2:
                return True
        return False

    def reading(self):
        """Per kind of process: RSS and PSS (kB) and open descriptors, summed, and how many."""
        self.settle()
        got = {kind: {"rss": 0, "pss": 0, "fds": 0, "count": 0} for kind in KINDS}
        for pid, kind in self.tree():
            rss = field_kb("/proc/%d/status" % pid, "VmRSS:")
            pss = field_kb("/proc/%d/smaps_rollup" % pid, "Pss:")
            try:
                fds = len(os.listdir("/proc/%d/fd" % pid))
            except OSError:
                fds = None
            if rss is None or pss is None or fds is None:
                continue  # gone meanwhile, or not readable
            row = got[kind]
            row["rss"] += rss
            row["pss"] += pss
            row["fds"] += fds
            row["count"] += 1
        return got

    def idle_wakeups(self):
        """Context switches per second of the program's process, all threads, over
        IDLE_SECONDS of nothing happening, as bench_page_timer counts them; a thread that ends
        meanwhile counts as one (its own switches leave the sum with it), one that starts with
        all of its own."""
        self.settle()
        before = context_switches(self.pid)
        started = time.monotonic()
        time.sleep(IDLE_SECONDS)
        after = context_switches(self.pid)
        seconds = time.monotonic() - started
        switches = sum(n - before.get(task, 0) for task, n in after.items())
        switches += len(set(before) - set(after))
        return switches / seconds

    def stop(self):
        pids = [p for p, kind in self.tree() if p != self.pid]
        self.process.kill()
        self.process.wait()
        for pid in pids:  # its WebKit processes go with it; none is left behind
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def baseline_loads(bench, loads, command):
    """The same page loads in the baseline (the smallest WebKitGTK program, its web process in
    the same sandbox): what WebKit's own processes do with them. Readings after the first 10
    and after all, as for the program."""
    bench.page("soak.html")
    run_dir = bench.run_dir()
    bench.server.drain()
    baseline = Program(bench, run_dir, command)
    result = {}
    try:
        bench.server.wait_for("GET /bench/next")
        for i in range(loads):
            bench.server.send("reload")
            bench.server.wait_for("GET /bench/next")
            if i + 1 == min(FIRST_CYCLES, loads):
                result["loads-first"] = baseline.reading()
        result["loads"] = baseline.reading()
    finally:
        baseline.stop()
        shutil.rmtree(run_dir, ignore_errors=True)
    return result


def run(bench, loads, cycles, crashes):
    """The long session. Returns its readings: "start", and for each kind of cycle the reading
    after its first 10 ("<kind>-first") and after all of them ("<kind>"), the counts, and the
    idle wake-ups at the start and at the end."""
    bench.page("soak.html")
    run_dir = bench.run_dir()
    bench.server.drain()
    program = Program(bench, run_dir)
    result = {"counts": {"loads": loads, "cycles": cycles, "crashes": crashes}}
    started = time.monotonic()
    try:
        bench.server.wait_for("GET /bench/next")
        result["start"] = program.reading()
        result["wakeups_start"] = program.idle_wakeups()

        # Beside the readings, the program's resident size after every cycle from the 10th on:
        # it moves some 100 KiB up and down with where its heap and caches stand, so the growth
        # a cycle is a slope through all of them, not the difference of two.
        def phase(name, count, one):
            series = result.setdefault(name + "-series", [])
            for i in range(count):
                one(i)
                if i + 1 == min(FIRST_CYCLES, count):
                    result[name + "-first"] = program.reading()
                if i + 1 >= FIRST_CYCLES:
                    series.append((i + 1, field_kb("/proc/%d/status" % program.pid, "VmRSS:")))
                if (i + 1) % max(1, count // 10) == 0:
                    print("soak: %s %d of %d (%.0f s)" % (name, i + 1, count,
                                                         time.monotonic() - started),
                          file=sys.stderr)
            if count:
                result[name] = program.reading()

        # A page load: the page is told to reload itself, and has when it asks again.
        def load(_):
            bench.server.send("reload")
            bench.server.wait_for("GET /bench/next")

        # A retry cycle: the server goes down (the page's held request fails and it reloads,
        # meeting a refused connection), the program shows its retry page, the server comes
        # back, and the program's next try brings the page.
        def retry(_):
            bench.server.stop()
            program.wait_for("showing the retry page")
            bench.server.start()
            bench.server.wait_for("GET /bench/next")

        # A crash: every web process of the tree killed; the program reloads the page. Made only
        # once the program's window of reloads has room.
        kills = []

        def crash(i):
            if len(kills) >= CRASH_RELOADS:
                wait = kills[-CRASH_RELOADS] + CRASH_WINDOW_S + 1 - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            web = [pid for pid, kind in program.tree() if kind == "web"]
            if not web:
                raise RuntimeError("no web process to end at crash %d" % (i + 1))
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            kills.append(time.monotonic())
            program.wait_for("the web process ended; reloading the page")
            bench.server.wait_for("GET /bench/next")

        phase("loads", loads, load)
        phase("cycles", cycles, retry)
        phase("crashes", crashes, crash)
        result["wakeups_end"] = program.idle_wakeups()
        result["seconds"] = time.monotonic() - started
    finally:
        program.stop()
        shutil.rmtree(run_dir, ignore_errors=True)
    return result


def fitted_growth(series):
    """KiB a cycle through (cycle, RSS KiB) readings: the median of the slopes between every two
    of them (Theil and Sen's), which a reading caught in the middle of a load, a megabyte up for
    a moment, does not move as it moves a least-squares line. None for too few readings."""
    points = [(x, y) for x, y in series if y is not None]
    if len(points) < 3:
        return None
    return statistics.median((y2 - y1) / (x2 - x1) for i, (x1, y1) in enumerate(points)
                             for x2, y2 in points[i + 1:] if x2 != x1)


def rows(result, baseline=None):
    """Table rows (as bench.py's) of the long session's readings and their goals, the baseline's
    through the same page loads beside the program's. The goals are judged on the resident size
    (RSS), a process's own; its proportional share (PSS) moves with whatever else on the machine
    maps the same libraries, and is given beside it."""
    out = []

    def mib(kb):
        return "%.1f" % (kb / 1024)

    def figure(r):
        return "%s / %s MiB, %d fds" % (mib(r["rss"]), mib(r["pss"]), r["fds"])

    def change(a, b):
        return "%s → %s" % (figure(a), figure(b))

    def growth(a, b, per):
        return "%+.2f / %+.2f KiB, %+.3f fds a cycle" % (
            (b["rss"] - a["rss"]) / per, (b["pss"] - a["pss"]) / per, (b["fds"] - a["fds"]) / per)

    for name, what in (("loads", "page loads"),
                       ("cycles", "retry cycles (the server down, then up)"),
                       ("crashes", "web process crashes")):
        count = result["counts"][name]
        if name not in result or count <= FIRST_CYCLES:
            continue
        first, last = result[name + "-first"], result[name]
        per = count - FIRST_CYCLES
        theirs = baseline if name == "loads" and baseline else None
        for kind in ("program", "web", "network"):  # bubblewrap's own stay in the JSON
            a, b = first[kind], last[kind]
            label = "Soak, %s %s: %s, RSS / PSS, fds (after 10 → after all; growth)" % (
                "{:,}".format(count), what, KIND_NAMES[kind])
            if kind == "program":
                fitted = fitted_growth(result.get(name + "-series", []))
                if fitted is None:
                    goal, met = "< 1 KiB a cycle (RSS)", (b["rss"] - a["rss"]) / per < 1
                else:
                    label += "; RSS growth fitted through a reading after every cycle"
                    goal, met = "< 1 KiB a cycle (RSS, fitted)", fitted < 1
            else:
                goal, met = "≤ 1.05 x after 10 (RSS)", b["rss"] <= a["rss"] * 1.05
            other = ""
            if theirs:
                ta, tb = theirs["loads-first"][kind], theirs["loads"][kind]
                other = "%s; %s" % (change(ta, tb), growth(ta, tb, per))
            mine = "%s; %s" % (change(a, b), growth(a, b, per))
            if kind == "program" and fitted is not None:
                mine += "; fitted %+.2f KiB a cycle" % fitted
            out.append((label, mine, other,
                        "%.3f x RSS, %.3f x PSS" % (b["rss"] / a["rss"], b["pss"] / a["pss"]),
                        goal, met))
    if "start" in result:
        start = result["start"]
        out.append(("Soak: the tree at the page before it, RSS / PSS, fds (program; web; "
                    "network)", "; ".join(figure(start[k]) for k in ("program", "web", "network")),
                    "", "", "", None))
    if "wakeups_end" in result:
        a, b = result["wakeups_start"], result["wakeups_end"]
        out.append(("Soak: idle wake-ups of the program, at the end against the start "
                    "(context switches / s, %d s each)" % IDLE_SECONDS, "%.1f" % b, "%.1f" % a,
                    "%+.1f / s" % (b - a), "unchanged (± 1 in %d s)" % IDLE_SECONDS,
                    b - a <= 1.0 / IDLE_SECONDS + 1e-9))
    return out
