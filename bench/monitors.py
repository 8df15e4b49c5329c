#!/usr/bin/env python3
"""Two monitors against one: the same saver, the same scene, on X servers
that differ only in their number of monitors.

Usage: bench/monitors.py BUILD [--runs N] [--size WxH] [--normal-priority]

BUILD is a build folder holding bin/tessaloom and bin/tessaloom-pack. Two
Xorg servers with the dummy driver run side by side (tests/support/xorg-dummy):
one monitor of --size, and two such monitors next to each other. The typical
synthetic package runs with /s on each in turn, N times; for each run the
time from exec to the end of loading (the saver's begin line), the time to
its first frame (its first run line) and its resident memory after twenty
frames are taken. The medians of each, and the two-monitor figure as a
ratio of the one-monitor figure, are printed with the goals: memory within
10 %, load time the same, first frame within 1.3 x.

The saver runs at idle priority, as it does for its users; on a busy machine
it then gets next to no processor. --normal-priority preloads the tests'
BUILD/tests/libkeep_priority.so, which answers its request without carrying
it out.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
XORG_DUMMY = os.path.join(HERE, "..", "tests", "support", "xorg-dummy")


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(saver, display, work, preload):
    """Load time and first frame in ms, resident memory in KiB after 20 frames."""
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", TESSALOOM_LOG_STDOUT="1", XDG_CONFIG_HOME=work)
    if preload:
        env["LD_PRELOAD"] = preload
    for name in ("XSCREENSAVER_WINDOW", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    began = time.monotonic()
    program = subprocess.Popen([saver, "/s"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    loaded = first = None
    frames = 0
    rss = 0
    for line in program.stdout:
        line = line.strip()
        now = (time.monotonic() - began) * 1000
        if loaded is None and line.startswith(b"ScreenSaver::begin("):
            loaded = now
        if line == b"ScreenSaver::run()":
            first = now if first is None else first
            frames += 1
            if frames == 20:
                rss = resident_kib(program.pid)
                break
    if program.poll() is None:
        program.terminate()
    program.communicate()
    if loaded is None or first is None or not rss:
        raise SystemExit("the saver on %s ended before twenty frames (exit %s)" % (display, program.returncode))
    return loaded, first, rss


def start_server(outputs):
    line = subprocess.run([XORG_DUMMY, "start"] + outputs, check=True, capture_output=True, text=True).stdout
    display, pid = line.split()
    return display, pid


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--normal-priority", action="store_true")
    args = parser.parse_args()
    preload = os.path.join(args.build, "tests", "libkeep_priority.so") if args.normal_priority else None
    width = int(args.size.split("x")[0])

    player = os.path.join(args.build, "bin", "tessaloom")
    pack = os.path.join(args.build, "bin", "tessaloom-pack")
    work = tempfile.mkdtemp(prefix="tessaloom-monitors-")
    servers = []
    try:
        saver = os.path.join(work, "typical")
        subprocess.run([pack, "synth", "--typical", "--player", player, "-o", saver], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        servers.append(start_server(["%s@0,0" % args.size]))
        servers.append(start_server(["%s@0,0" % args.size, "%s@%d,0" % (args.size, width)]))
        results = {1: [], 2: []}
        print("load average before: %.2f" % os.getloadavg()[0])
        for _ in range(args.runs):
            for count, (display, _pid) in zip((1, 2), servers):
                results[count].append(measure(saver, display, work, preload))
        medians = {}
        for count in (1, 2):
            loads, firsts, rss = zip(*results[count])
            medians[count] = (statistics.median(loads), statistics.median(firsts), statistics.median(rss))
            print("%d monitor%s: load %6.0f ms, first frame %6.0f ms, resident %7.0f KiB"
                  % (count, "s" if count > 1 else " ", *medians[count]))
        names = ("load time", "first frame", "resident memory")
        goals = ("about 1.0", "at most 1.3", "at most 1.1")
        for index, name in enumerate(names):
            print("  two against one, %-16s %.2f  (goal %s)" % (name + ":", medians[2][index] / medians[1][index],
                                                             goals[index]))
        print("load average after: %.2f" % os.getloadavg()[0])
    finally:
        for _display, pid in servers:
            subprocess.run([XORG_DUMMY, "stop", pid], check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
