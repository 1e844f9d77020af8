#!/usr/bin/env python3
"""Figures of qovplayer, printed (not a test): start to first call, the round trip of a call,
and the memory (PSS) and processor time per 10 s of the player's process tree with one and
with three forms playing a static movie.

    tests/harness/run bench/player.py [BUILD]      (BUILD defaults to build/)

It plays the player's test movie (tests/player/movies/TestMovie.hx, built into
BUILD/tests/player/movies) against the test base folder, under the harness's Xvfb.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
PLAYER = os.path.join(BUILD, "qovplayer")
BASE = os.path.join(BUILD, "tests", "player", "base")
MOVIE = os.path.join(BUILD, "tests", "player", "movies", "TestMovie.swf")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Player:
    def __init__(self, forms, options=()):
        self.report = tempfile.NamedTemporaryFile(prefix="qovplayer-bench.", delete=False).name
        env = dict(os.environ, QOV_PLAYER_TEST_REPORT=self.report, NO_AT_BRIDGE="1")
        args = [PLAYER, "--base", BASE] + list(options)
        for form_id, name in forms:
            args += ["--form", "%d:%s=%s" % (form_id, name, MOVIE)]
        self.started = time.monotonic()
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def texts(self):
        with open(self.report, encoding="utf-8") as lines:
            return [urllib.parse.unquote(line.rstrip("\n").split("\t", 1)[1])
                    for line in lines if "\t" in line]

    def wait_for(self, count, text="done", limit=120):
        """Waits until COUNT reports read TEXT; the seconds since the start."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if sum(1 for t in self.texts() if t == text) >= count:
                return time.monotonic() - self.started
            if self.process.poll() is not None:
                break
            time.sleep(0.002)
        raise SystemExit("bench: the player did not report %r (status %s)"
                         % (text, self.process.poll()))

    def wait_for_first(self, limit=120):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if os.path.getsize(self.report) > 0:
                return time.monotonic() - self.started
            time.sleep(0.001)
        raise SystemExit("bench: the player made no call")

    def tree(self):
        """The player and every process below it."""
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as stat:
                        fields = stat.read().rsplit(")", 1)[1].split()
                    parents.setdefault(int(fields[1]), []).append(int(entry))
                except OSError:
                    pass
        found, todo = [], [self.process.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo += parents.get(pid, [])
        return found

    def cpu_seconds(self):
        total = 0
        for pid in self.tree():
            try:
                with open("/proc/%d/stat" % pid) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except OSError:
                pass
        return total / CLOCK_TICKS

    def pss_mib(self):
        total = 0
        for pid in self.tree():
            try:
                with open("/proc/%d/smaps_rollup" % pid) as rollup:
                    for line in rollup:
                        if line.startswith("Pss:"):
                            total += int(line.split()[1])
            except OSError:
                pass
        return total / 1024

    def stop(self):
        self.process.terminate()
        self.process.wait(60)
        os.unlink(self.report)


def first_call(runs=5):
    times = []
    for _ in range(runs):
        player = Player([(0, "static")])
        times.append(player.wait_for_first())
        player.wait_for(1)
        player.stop()
    return statistics.median(times)


def round_trip():
    player = Player([(0, "bench")])
    player.wait_for(1)
    batches = next(t for t in player.texts() if t.startswith("batches "))
    player.stop()
    per_call_ms = [int(ms) / 100 for ms in batches.split(" ", 1)[1].split(",")]
    return statistics.median(per_call_ms), sum(per_call_ms) * 100


def footprint(forms, options=(), settle=3.0, window=10.0):
    player = Player(forms, options)
    player.wait_for(len(forms))
    time.sleep(settle)
    cpu_start = player.cpu_seconds()
    time.sleep(window)
    cpu = player.cpu_seconds() - cpu_start
    pss = player.pss_mib()
    player.stop()
    return pss, cpu * 10.0 / window


def main():
    if not os.environ.get("QOV_HARNESS_DIR"):
        raise SystemExit("bench: run it through tests/harness/run (it needs the harness's Xvfb)")
    for path in (PLAYER, MOVIE):
        if not os.path.exists(path):
            raise SystemExit("bench: %s is missing; build %s first" % (path, BUILD))
    print("qovplayer figures (software rendering under Xvfb; targets in brackets)")
    # Wall-clock figures (the first two) grow with the machine's load; processor time does not.
    print("  load average at the start: %.1f on %d processors"
          % (os.getloadavg()[0], os.cpu_count() or 0))
    first = first_call()
    print("  start to first call, median of 5 runs: %.3f s   [<= 1 s]" % first)
    median, total = round_trip()
    print("  call round trip, 10,000 calls of qov.System.getMasterVolume: median %.3f ms "
          "per call (batches of 100), %.2f s in all   [<= 0.25 ms]" % (median, total / 1000))
    pss, cpu1 = footprint([(0, "static")])
    print("  one form, static movie: %.0f MiB PSS, %.2f s CPU per 10 s   [<= 350 MiB, <= 1 s]"
          % (pss, cpu1))
    pss, cpu = footprint([(0, "static-a"), (1, "static-b"), (2, "static-c")])
    print("  three forms, static movie: %.0f MiB PSS, %.2f s CPU per 10 s" % (pss, cpu))
    webgl_pss, webgl_cpu = footprint([(0, "static")], ("--renderer", "webgl"))
    print("  one form, --renderer webgl: %.0f MiB PSS, %.2f s CPU per 10 s (%.1fx the CPU of "
          "the default canvas renderer)" % (webgl_pss, webgl_cpu, webgl_cpu / max(cpu1, 0.01)))


if __name__ == "__main__":
    main()
