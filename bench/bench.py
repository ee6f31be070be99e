#!/usr/bin/env python3
"""Runs every benchmark of qarvelle-login on this machine and prints one table.

Each comparison runs side by side in the same run (start-up A B C, B C A, C A B ...; downloads
A B, B A ...), for several rounds; the table gives medians and the spread (lowest to highest).
Needs the programs of a build with QARVELLE_BUILD_BENCH=ON (bench/run.sh makes it) and Xvfb.

    bench.py BUILD_DIR [--rounds N] [--page-rounds N] [--startup-only] [--markdown FILE]
             [--soak-only] [--soak-loads N] [--soak-cycles N] [--soak-crashes N]
"""
import argparse
import json
import os
import platform
import queue
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import soak

HERE = os.path.dirname(os.path.abspath(__file__))


def program_layout():
    """The backdrop's size and the login panel's browser box (left, top, width, height) in it,
    as the program lays them out (ui/Layout.h)."""
    with open(os.path.join(HERE, "..", "ui", "Layout.h"), encoding="utf-8") as header:
        text = header.read()
    size = re.search(r"kBackdropWidth = (\d+), kBackdropHeight = (\d+);", text)
    browser = re.search(r"kBrowser\{(\d+), (\d+), (\d+), (\d+)\}", text)
    if not size or not browser:
        sys.exit("bench.py: no backdrop size or browser box in ui/Layout.h")
    return tuple(map(int, size.groups())), tuple(map(int, browser.groups()))


SCREEN = (1600, 1000)
# The login panel's browser on a 1600 x 1000 screen: the backdrop is centred, the browser in it.
# The baseline's window is put at the same place.
BACKDROP, BROWSER_IN_BACKDROP = program_layout()
BROWSER = ((SCREEN[0] - BACKDROP[0]) // 2 + BROWSER_IN_BACKDROP[0],
           (SCREEN[1] - BACKDROP[1]) // 2 + BROWSER_IN_BACKDROP[1],
           BROWSER_IN_BACKDROP[2], BROWSER_IN_BACKDROP[3])
PROBE = (BROWSER[0] + BROWSER[2] // 2, BROWSER[1] + BROWSER[3] // 2)
PAGE_COLOUR = "13579b"
# The backdrop art's colour at PROBE (res/art/backdrop-155.png, opaque there): the program's first
# frame there is the art. The baseline's first frame is any change of the pixel.
ART_COLOUR = "1a1210"
ART = os.path.join(HERE, "..", "res", "art", "backdrop-155.png")
LAUNCHER_PATH = "/dranholt/tolqa_web/velmo_tolqa_launch_1.exe"


def RemoveAndSettle(directory):
    """Removes a download's directory and lets the file system finish freeing it: freeing a
    file of gigabytes goes on after the unlink, and would slow whichever download came next."""
    shutil.rmtree(directory, ignore_errors=True)
    os.sync()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """bench_server on loopback, its log lines read on a thread. It can be stopped and started
    again on the same port (the login host going down and coming back); lines written to it
    answer the page's held /bench/next request."""

    def __init__(self, build, root):
        self.build, self.root = build, root
        self.port = free_port()
        self.lines = queue.Queue()
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [os.path.join(self.build, "bench", "bench_server"), str(self.port), self.root],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, args=(self.process.stdout,), daemon=True).start()
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                return
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("bench_server did not start")

    def _read(self, stdout):
        for line in stdout:
            self.lines.put(line.rstrip("\n"))

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def drain(self):
        got = []
        while True:
            try:
                got.append(self.lines.get_nowait())
            except queue.Empty:
                return got

    def wait_for(self, prefix, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line
        raise RuntimeError("no '%s' from the server" % prefix)

    def host(self):
        return "127.0.0.1:%d" % self.port

    def stop(self):
        self.process.kill()
        self.process.wait()
        try:
            self.process.stdin.close()
        except OSError:  # it was not reading any more
            pass


class Bench:
    def __init__(self, build):
        self.build = build
        self.work = tempfile.mkdtemp(prefix="qarvelle-bench.")
        self.www = os.path.join(self.work, "www")
        os.makedirs(os.path.join(self.www, "dranholt", "tolqa_web"))
        self.display = ":%d" % (90 + os.getpid() % 9)
        self.xvfb = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        self.server = Server(build, self.www)
        self.program = os.path.join(build, "qarvelle-login")
        self.launcher = os.path.join(build, "bench", "bench_stamp_launcher")

    def close(self):
        self.server.stop()
        # Terminated, not killed: a killed Xvfb leaves its lock and socket behind, and the next
        # run on that display number would find it taken.
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def page(self, name):
        shutil.copy(os.path.join(HERE, "pages", name), os.path.join(self.www, "client"))

    def env(self, run_dir, xdg=None, **extra):
        env = dict(os.environ)
        for proxy in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"):
            env.pop(proxy, None)
        xdg = xdg or run_dir
        env.update(DISPLAY=self.display,
                   XDG_DATA_HOME=os.path.join(xdg, "data"),
                   XDG_CACHE_HOME=os.path.join(xdg, "cache"),
                   XDG_CONFIG_HOME=os.path.join(xdg, "config"),
                   QARVELLE_LOGIN_HOST=self.server.host(),
                   QARVELLE_DOWNLOAD_HOST=self.server.host())
        env.update(extra)
        return env

    def run_dir(self):
        return tempfile.mkdtemp(dir=self.work)

    # --- 1, 4, 5: time to the page, peak memory, idle wake-ups ---
    # A first start has fresh XDG data and cache directories, as after installing; a warm one
    # the directories an earlier start of the same program filled.
    def page_timing(self, which, idle_seconds, warm=False):
        run_dir = self.run_dir()
        xdg = os.path.join(self.work, "warm-" + which) if warm else run_dir
        url = "http://%s/client" % self.server.host()
        extra = {}
        if which == "unconfined":  # the baseline without the web process sandbox
            which, extra = "baseline", {"QARVELLE_BENCH_SANDBOX": "0"}
        if which == "qarvelle":
            command = [self.program]
        elif which == "floor":
            command = [os.path.join(self.build, "bench", "bench_floor"), url, ART] + [
                str(v) for v in BROWSER]
        else:
            command = [os.path.join(self.build, "bench", "bench_baseline"), url] + [
                str(v) for v in BROWSER]
        result = subprocess.run(
            [os.path.join(self.build, "bench", "bench_page_timer"), str(PROBE[0]), str(PROBE[1]),
             PAGE_COLOUR, "any" if which == "baseline" else ART_COLOUR, str(idle_seconds), "60",
             "--"] + command,
            env=self.env(run_dir, xdg=xdg, **extra), cwd=run_dir, capture_output=True, text=True,
            timeout=120)
        if result.returncode != 0:
            raise RuntimeError("%s: page never showed (%s)" % (which, result.stderr[-500:]))
        shutil.rmtree(run_dir, ignore_errors=True)
        return json.loads(result.stdout.strip().splitlines()[-1])

    # --- the installed path: the start command, then the copy it runs ---
    def install(self):
        """The build installed into a prefix of the work directory, as the package installs it
        (its program stripped, as CPack strips it); the start command's path."""
        prefix = os.path.join(self.work, "prefix")
        subprocess.run(["cmake", "--install", self.build, "--prefix", prefix, "--strip"],
                       check=True, capture_output=True, timeout=120)
        return os.path.join(prefix, "bin", "qarvelle-login")

    def time_to_exec(self, command, copy, player):
        """Seconds from starting `command` until its process runs the player's copy `copy`
        (the start command execs it in place; the copy itself runs from the start). The program
        is killed there: what follows is the same either way."""
        env = self.env(player)
        target = os.path.realpath(copy) if os.path.exists(copy) else copy
        directory = os.path.dirname(copy) if command == copy else player
        started = time.perf_counter()
        process = subprocess.Popen([command], env=env, cwd=directory, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        exe = "/proc/%d/exe" % process.pid
        while True:
            try:
                if os.readlink(exe) == target:
                    break
            except OSError:
                pass
            if process.poll() is not None:
                raise RuntimeError("%s ended (%d) before running the copy" % (
                    command, process.returncode))
        seconds = time.perf_counter() - started
        process.kill()
        process.wait()
        return seconds

    # --- 2: hand-off latency ---
    def handoff(self):
        run_dir = self.run_dir()
        shutil.copy(self.program, run_dir)
        shutil.copy(self.launcher, os.path.join(run_dir, "velmo_tolqa_launch.exe"))
        stamp = os.path.join(run_dir, "stamp")
        code = subprocess.run([os.path.join(run_dir, "qarvelle-login")],
                              env=self.env(run_dir, BENCH_STAMP=stamp), cwd=run_dir,
                              timeout=60).returncode
        for _ in range(200):
            if os.path.exists(stamp) and open(stamp).read().endswith("\n"):
                break
            time.sleep(0.01)
        started_us, argument = open(stamp).read().split(" ", 1)
        called_ms = int(argument.split("auth_key^")[1].split("&")[0])
        shutil.rmtree(run_dir, ignore_errors=True)
        if code != 16:
            raise RuntimeError("hand-off run ended with %d" % code)
        return (int(started_us) - called_ms * 1000) / 1000.0

    # --- 6: the bridge ---
    def bridge(self):
        run_dir = self.run_dir()
        self.server.drain()
        process = subprocess.Popen([self.program], env=self.env(run_dir), cwd=run_dir)
        line = self.server.wait_for("RESULT ")
        process.kill()
        process.wait()
        shutil.rmtree(run_dir, ignore_errors=True)
        result = json.loads(line[len("RESULT "):])
        if result["value"] != "Wibble":
            raise RuntimeError("the bridge read gave %r" % result["value"])
        return statistics.median(result["perRead"])

    # --- 3: download throughput ---
    def make_file(self, mib):
        path = os.path.join(self.work, "launcher-%d" % mib)
        if not os.path.exists(path):
            shutil.copy(self.launcher, path)
            with open(path, "r+b") as f:  # an executable with a long tail still runs
                f.truncate(mib * 1024 * 1024)
        target = os.path.join(self.www, LAUNCHER_PATH.lstrip("/"))
        if os.path.lexists(target):
            os.remove(target)
        os.symlink(path, target)
        return mib * 1024 * 1024

    def request_time_us(self):
        return int(self.server.wait_for("GET " + LAUNCHER_PATH).split()[-1])

    def download_qarvelle(self):
        run_dir = self.run_dir()
        shutil.copy(self.program, run_dir)
        stamp = os.path.join(run_dir, "stamp")
        self.server.drain()
        process = subprocess.Popen([os.path.join(run_dir, "qarvelle-login")],
                                   env=self.env(run_dir, BENCH_STAMP=stamp), cwd=run_dir)
        peak_kb = 0
        while process.poll() is None:
            try:
                with open("/proc/%d/status" % process.pid) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            peak_kb = max(peak_kb, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.05)
        requested = self.request_time_us()
        for _ in range(500):
            if os.path.exists(stamp) and open(stamp).read().endswith("\n"):
                break
            time.sleep(0.01)
        started = int(open(stamp).read().split(" ", 1)[0])
        RemoveAndSettle(run_dir)
        if process.returncode != 16:
            raise RuntimeError("download run ended with %d" % process.returncode)
        return (started - requested) / 1e6, peak_kb

    # The floor: curl -o, then the file synced to disk, the durability the program gives the
    # launcher before it puts it in place.
    def download_curl(self):
        run_dir = self.run_dir()
        self.server.drain()
        target = os.path.join(run_dir, "launcher")
        subprocess.run(["curl", "-s", "-f", "-o", target,
                        "http://%s%s" % (self.server.host(), LAUNCHER_PATH)],
                       env=self.env(run_dir), check=True, timeout=600)
        fd = os.open(target, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        done = time.time_ns() // 1000
        requested = self.request_time_us()
        RemoveAndSettle(run_dir)
        return (done - requested) / 1e6


    # The disk's own write rate: dd of zeros, synced before it ends.
    def disk_write(self, mib):
        run_dir = self.run_dir()
        started = time.monotonic()
        subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(run_dir, "zeros"), "bs=1M",
                        "count=%d" % mib, "conv=fsync"], check=True, capture_output=True,
                       timeout=600)
        seconds = time.monotonic() - started
        shutil.rmtree(run_dir, ignore_errors=True)
        return mib / seconds


def compared(ours, theirs, key, label, digits, scale=1, goal=None):
    """A table row: the medians of `key` in two series of runs, round by round their ratio."""
    ov = [r[key] * scale for r in ours]
    tv = [r[key] * scale for r in theirs]
    ratios = [x / y if y else float("inf") for x, y in zip(ov, tv)]
    ratio = statistics.median(ratios)
    return (label, spread(ov, digits), spread(tv, digits),
            "%.2f x (%.2f–%.2f)" % (ratio, min(ratios), max(ratios)),
            "≤ %.2f x" % goal if goal else "", ratio <= goal if goal else None)


def spread(values, digits=1):
    fmt = "%%.%df" % digits
    return (fmt % statistics.median(values)) + " (" + (fmt % min(values)) + "–" + (
        fmt % max(values)) + ")"


def machine():
    model = ""
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = ""
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                memory = "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    except OSError:
        pass
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                            text=True).stdout.strip()
    return "%s, %d CPUs, %s memory, Linux %s, WebKitGTK %s, Xvfb without compositor" % (
        model, os.cpu_count(), memory, platform.release(), webkit)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--page-rounds", type=int, default=11,
                        help="rounds of the start-up measures, which vary most")
    parser.add_argument("--handoffs", type=int, default=30)
    parser.add_argument("--markdown")
    parser.add_argument("--startup-only", action="store_true",
                        help="only the start-up measures (first frame, page, memory, wake-ups, the "
                        "start command)")
    parser.add_argument("--sizes", default="64,512,2048",
                        help="launcher sizes in MiB (2048: the size limit)")
    parser.add_argument("--soak-only", action="store_true",
                        help="only the long session (page loads, retry cycles, crashes)")
    parser.add_argument("--soak-loads", type=int, default=1000)
    parser.add_argument("--soak-cycles", type=int, default=200,
                        help="retry cycles: the login host down, then up again")
    parser.add_argument("--soak-crashes", type=int, default=50,
                        help="web process crashes (at most 3 a minute: the program's own limit)")
    args = parser.parse_args()
    bench = Bench(os.path.abspath(args.build))
    rows = []
    try:
        if args.soak_only:
            rows.extend(soak_rows(bench, args))
            return finish(rows, args)
        # 1, 4, 5: first starts, then warm ones
        bench.page("client.html")
        # Every program runs its web process in WebKit's sandbox; "unconfined" is the baseline
        # without it, for the sandbox's own cost.
        programs = ("baseline", "floor", "qarvelle", "unconfined")
        for which in programs:  # a first, unmeasured start of each warms caches
            bench.page_timing(which, 0)
        for warm in (False, True):
            runs = {which: [] for which in programs}
            for r in range(args.page_rounds):
                # Each round starts with the next program, so that none always goes first.
                shift = r % len(programs)
                for which in programs[shift:] + programs[:shift]:
                    # Wake-ups are counted on first starts only; a warm start is timed alone.
                    idle = 0 if warm or which in ("floor", "unconfined") else 10
                    runs[which].append(bench.page_timing(which, idle, warm))
                print("page round %d%s: %s" % (r + 1, " (warm)" if warm else "",
                                               {k: v[-1] for k, v in runs.items()}),
                      file=sys.stderr)
            q, b, f, u = runs["qarvelle"], runs["baseline"], runs["floor"], runs["unconfined"]
            start = "warm start" if warm else "first start"
            measures = [
                ("frame_ms", "First frame: the art against the baseline's window, %s (ms)" % start,
                 1.00, 0, 1),
                ("page_ms", "Time to the login page, %s (ms)" % start, 1.00, 0, 1),
                ("peak_rss_kb", "Peak resident size, start to page, %s (MiB)" % start, 1.05, 1,
                 1 / 1024),
                ("tree_pss_kb", "The whole tree's proportional set size at the page (the program "
                 "and WebKit's processes), %s (MiB)" % start, 1.00, 1, 1 / 1024)]
            if not warm:
                measures.append(("wakeups_per_s", "Idle wake-ups (context switches / s)", 1.0, 1,
                                 1))
            for key, label, goal, digits, scale in measures:
                rows.append(compared(q, b, key, label, digits, scale, goal))
            # What the stack itself needs for the art and the page in the program's order, and
            # how far the program is from that.
            for key, what in (("frame_ms", "First frame"), ("page_ms", "Time to the login page")):
                rows.append(compared(f, b, key, "  %s: the floor program against the baseline, "
                                     "%s (ms)" % (what, start), 0, 1))
                rows.append(compared(q, f, key, "  %s: qarvelle-login against the floor program, "
                                     "%s (ms)" % (what, start), 0, 1))
            for key, what, digits, scale in (("page_ms", "time to the page (ms)", 0, 1),
                                             ("peak_rss_kb", "peak resident size (MiB)", 1,
                                              1 / 1024)):
                rows.append(compared(b, u, key, "  The web process sandbox's own cost: the "
                                     "baseline with it against without, %s, %s" % (what, start),
                                     digits, scale))

        # The flat page above has no script at all, and a web process that runs none leaves
        # most of JavaScriptCore unread; a login page has a form and a script. The same tree
        # measures at such a page, first starts, the program and the baseline in turn.
        bench.page("signin.html")
        for which in ("baseline", "qarvelle"):
            bench.page_timing(which, 0)
        signin = {"baseline": [], "qarvelle": []}
        for r in range(args.page_rounds):
            for which in (("baseline", "qarvelle") if r % 2 else ("qarvelle", "baseline")):
                signin[which].append(bench.page_timing(which, 0))
        for key, label, digits, scale in (
                ("page_ms", "time to the page (ms)", 0, 1),
                ("tree_pss_kb", "the whole tree's proportional set size at the page (MiB)", 1,
                 1 / 1024)):
            rows.append(compared(signin["qarvelle"], signin["baseline"], key,
                                 "  At a sign-in page with a form and its script: %s, first "
                                 "start" % label, digits, scale))

        rows.extend(installed_rows(bench, args.handoffs))

        if args.startup_only:
            return finish(rows, args)

        # 2
        bench.page("handoff.html")
        latencies = [bench.handoff() for _ in range(args.handoffs)]
        rows.append(("Hand-off: AppLogin to launcher running (ms, %d runs)" % len(latencies),
                     spread(latencies, 2), "", "", "< 5 ms", statistics.median(latencies) < 5))

        # 6
        bench.page("bridge.html")
        reads = [bench.bridge() for _ in range(args.rounds)]
        rows.append(("window.external read, round trip (ms, 1,000 reads a run)",
                     spread(reads, 3), "", "", "< 1 ms", statistics.median(reads) < 1))

        # 3
        bench.page("download.html")
        for mib in (int(s) for s in args.sizes.split(",")):
            size = bench.make_file(mib)
            # One unmeasured fetch of each first: the first after a new file pays for what
            # the server and the disk do once (the file's pages, the disk's first blocks).
            bench.download_qarvelle()
            bench.download_curl()
            ours, theirs, peaks = [], [], []
            for r in range(args.rounds):
                # A B, then B A: on this kind of virtual disk the first download of a round came
                # out slower whichever program it was, so neither always goes first.
                if r % 2:
                    theirs.append(size / bench.download_curl() / 1024 / 1024)
                seconds, peak = bench.download_qarvelle()
                ours.append(size / seconds / 1024 / 1024)
                peaks.append(peak / 1024)
                if not r % 2:
                    theirs.append(size / bench.download_curl() / 1024 / 1024)
                print("download %d MiB round %d: %.0f vs %.0f MiB/s" % (
                    mib, r + 1, ours[-1], theirs[-1]), file=sys.stderr)
            ratios = [x / y for x, y in zip(ours, theirs)]
            ratio = statistics.median(ratios)
            rows.append(("Download %d MiB (MiB/s; against curl -o and fsync)" % mib,
                         spread(ours, 0), spread(theirs, 0),
                         "%.2f x (%.2f–%.2f)" % (ratio, min(ratios), max(ratios)), "≥ 0.95 x",
                         ratio >= 0.95))
            rows.append(("  peak resident size during it (MiB)", spread(peaks, 1), "", "",
                         "flat in size", None))
        largest = max(int(s) for s in args.sizes.split(","))
        writes = [bench.disk_write(largest) for _ in range(args.rounds)]
        rows.append(("The disk's write rate, dd %d MiB conv=fsync (MiB/s)" % largest,
                     spread(writes, 0), "", "", "the physical limit", None))

        rows.extend(soak_rows(bench, args))
    finally:
        bench.close()
    finish(rows, args)


def installed_rows(bench, rounds):
    """The start command players run (bin/qarvelle-login) against its copy started directly:
    the time until the copy runs, on a player's first start (no game directory: it is made and
    the program copied) and on a later one (the copy compared with the installed program)."""
    command = bench.install()
    first, later, direct = [], [], []
    for r in range(rounds):
        player = bench.run_dir()
        copy = os.path.join(player, "data", "qarvelle", "qarvelle-login")
        first.append(bench.time_to_exec(command, copy, player) * 1000)
        bench.time_to_exec(command, copy, player)  # one unmeasured later start
        # Later starts A B, then B A.
        for which in ((command, copy) if r % 2 == 0 else (copy, command)):
            (later if which == command else direct).append(
                bench.time_to_exec(which, copy, player) * 1000)
        shutil.rmtree(player, ignore_errors=True)
    over_first = [f - d for f, d in zip(first, direct)]
    over_later = [l - d for l, d in zip(later, direct)]
    return [
        ("The start command to its copy running, a player's first start (ms, %d runs)" % rounds,
         spread(first, 1), spread(direct, 1), "+%s ms" % spread(over_first, 1), "", None),
        ("The start command to its copy running, a later start, against the copy started "
         "directly (ms)", spread(later, 1), spread(direct, 1), "+%s ms" % spread(over_later, 1),
         "≤ 10 ms more", statistics.median(over_later) <= 10)]


def soak_rows(bench, args):
    baseline = soak.baseline_loads(bench, args.soak_loads, [
        os.path.join(bench.build, "bench", "bench_baseline"),
        "http://%s/client" % bench.server.host()] + [str(v) for v in BROWSER])
    print("soak, the baseline: %s" % json.dumps(baseline), file=sys.stderr)
    result = soak.run(bench, args.soak_loads, args.soak_cycles, args.soak_crashes)
    print("soak: %s" % json.dumps(result), file=sys.stderr)
    print("soak: %.0f s" % result["seconds"], file=sys.stderr)
    return soak.rows(result, baseline)


def finish(rows, args):
    """Prints the table of `rows` and writes it to the markdown file if one was asked for."""
    header = ("Measure", "qarvelle-login / floor", "baseline / floor / curl", "ratio", "goal",
              "met")
    table = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for row in rows:
        met = "" if row[5] is None else ("yes" if row[5] else "**no**")
        table.append("| " + " | ".join(list(row[:5]) + [met]) + " |")
    text = ("Machine: %s\nRounds: %d for start-up, %d for the rest (start-up A B C, B C A, "
            "C A B ..., downloads A B, B A ..., after one unmeasured start of each); medians "
            "with (lowest–highest)"
            "\n\n%s\n") % (
        machine(), args.page_rounds, args.rounds, "\n".join(table))
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
