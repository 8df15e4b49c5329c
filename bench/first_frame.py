#!/usr/bin/env python3
"""First frame of the player against the bare-context floor, measured in the
same run.

Usage: bench/first_frame.py BUILD [--runs N] [--scale K,K,...] [--size WxH]

BUILD is a build folder holding bin/tessaloom, bin/tessaloom-pack and
bench/bare_context. The floor is bare_context: SDL opening a 1280 x 720
OpenGL window and swapping one cleared frame. The player runs the typical
synthetic package with /s on SDL's offscreen driver. Both print a line at the
same point of their first frame (the frame's work queued, the swap next), and
the time from exec to that line is taken. Floor and player runs alternate,
N of each; the medians and their ratio are printed, and the load average, since
their wall times grow with the machine's load: the floor runs at SCHED_IDLE
throughout, the player loads at normal priority and draws its first frame at
nice 14 (set once its cover is up). The floor's median moves by half between
sessions on the same idle cores (45 to 68 ms here) while the player's stays
within a tenth, so compare ratios from one run, not across runs.

The load-and-context floor (bench/load_and_context) is that context with
the typical package's own load beside it, done the least way: its zlib
stream in one inflate on one thread, every PNG in it decoded by two as soon as it is
inflated, each uploaded as a texture, then the same cleared frame. It runs at normal
priority, as the player loads. The typical package's first frame is timed
against it too: what lies between the two is what the player does beyond
that floor (its records, its drawables, the drawing of the frame).

The typical package is also timed with smooth edges off (a settings file
that says smoothEdges=0), against the same floor, so that the cost of the
multisampled format on the first frame shows as the difference of the two
ratios.

--scale adds the first frame of K copies of the typical content (synth
--scale K), each against the same floor. When f3d is installed and
occt-misc's head.stl is there, the same 118k-triangle scene is timed in both
programs: packed into a saver, and shown by f3d rendering one frame
offscreen to a file (f3d needs an X display: without DISPLAY it gets an
Xvfb of its own). f3d runs at the player's idle priority, so that a busy
machine slows both alike.
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZE = "1280x720"


def environment(size):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", TESSALOOM_SIZE=size, TESSALOOM_LOG_STDOUT="1")
    env.pop("XSCREENSAVER_WINDOW", None)
    return env


def time_to_line(command, marker, env):
    """Milliseconds from exec to the first stdout line equal to marker; the
    program is then ended with SIGTERM (or left to finish)."""
    began = time.monotonic()
    program = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    for line in program.stdout:
        if line.rstrip(b"\r\n") == marker:
            elapsed = (time.monotonic() - began) * 1000
            break
    else:
        raise SystemExit("%s ended before its first frame (exit %s)" % (command[0], program.wait()))
    if program.poll() is None:
        program.terminate()
    program.communicate()
    return elapsed


def time_to_exit(command, env):
    began = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
    return (time.monotonic() - began) * 1000


def alternate(runs, measures):
    """Runs each measure in turn, runs times; returns their lists."""
    results = [[] for _ in measures]
    for _ in range(runs):
        for index, measure in enumerate(measures):
            results[index].append(measure())
    return results


def describe(name, times):
    return "%-34s median %6.0f ms  (min %.0f, max %.0f)" % (name, statistics.median(times), min(times), max(times))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scale", default="")
    parser.add_argument("--size", default=SIZE)
    args = parser.parse_args()

    player = os.path.join(args.build, "bin", "tessaloom")
    pack = os.path.join(args.build, "bin", "tessaloom-pack")
    floor_program = os.path.join(args.build, "bench", "bare_context")
    load_floor_program = os.path.join(args.build, "bench", "load_and_context")
    env = environment(args.size)
    work = tempfile.mkdtemp(prefix="tessaloom-first-frame-")
    try:
        inflated = {}

        def saver(name, extra):
            path = os.path.join(work, name)
            made = subprocess.run([pack] + extra + ["--player", player, "-o", path], check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            sizes = re.findall(r"payload (\d+) bytes inflated", made.stdout)
            inflated[path] = sizes[-1] if sizes else "0"
            return path

        def player_run(path, config=work):
            return lambda: time_to_line([path, "/s"], b"ScreenSaver::run()", dict(env, XDG_CONFIG_HOME=config))

        # The synthetic packages' saver name keys this file.
        sharp = os.path.join(work, "sharp")
        os.makedirs(os.path.join(sharp, "tessaloom"))
        with open(os.path.join(sharp, "tessaloom", "MyScreenSaver.conf"), "w") as settings:
            settings.write("smoothEdges=0\n")

        floor = lambda: time_to_line([floor_program], b"frame", env)
        typical = saver("typical", ["synth", "--typical"])
        load_floor = lambda: time_to_line([load_floor_program, typical, inflated[typical]], b"frame", env)
        cases = [("typical package", typical), ("typical, smooth edges off", typical, sharp)]
        for copies in filter(None, args.scale.split(",")):
            cases.append(("typical x %s" % copies, saver("typical-%s" % copies, ["synth", "--typical", "--scale", copies])))

        print("load average before: %.2f" % os.getloadavg()[0])
        for index, (name, path, *config) in enumerate(cases):
            measures = [floor, player_run(path, *config)] + ([load_floor] if index < 2 else [])
            floors, players, *loads = alternate(args.runs, measures)
            print(describe("bare context floor", floors))
            print(describe("first frame, " + name, players))
            print("  ratio to the floor: %.2f" % (statistics.median(players) / statistics.median(floors)))
            if loads:
                print(describe("load-and-context floor", loads[0]))
                print("  ratio to the load-and-context floor: %.2f" % (statistics.median(players) / statistics.median(loads[0])))

        heads = glob.glob("/usr/share/opencascade/data/stl/head.stl*") + glob.glob("/usr/share/**/head.stl", recursive=True)
        viewer = shutil.which("f3d")
        if viewer and heads:
            head = heads[0]
            if head.endswith(".gz"):
                plain = os.path.join(work, "head.stl")
                subprocess.run("gzip -dc '%s' > '%s'" % (head, plain), shell=True, check=True)
                head = plain
            head_saver = saver("head", ["pack", head])
            width, height = args.size.split("x")
            image = os.path.join(work, "f3d.png")
            # f3d renders through an X display even for a file: it gets an
            # Xvfb of its own, started once, outside the timed runs.
            viewer_env = dict(os.environ)
            server = None
            if not viewer_env.get("DISPLAY"):
                display = ":%d" % (90 + os.getpid() % 100)
                server = subprocess.Popen(["Xvfb", display, "-noreset", "-screen", "0", "%sx%sx24" % (width, height)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(2)
                viewer_env["DISPLAY"] = display
            f3d = lambda: time_to_exit(["chrt", "--idle", "0", viewer, head, "--resolution=%s,%s" % (width, height), "--output=" + image],
                                       viewer_env)
            try:
                ours, theirs = alternate(args.runs, [player_run(head_saver), f3d])
            finally:
                if server:
                    server.terminate()
                    server.wait()
            print(describe("first frame, head.stl", ours))
            print(describe("f3d, head.stl to an image", theirs))
            print("  f3d takes %.2f x the player's time" % (statistics.median(theirs) / statistics.median(ours)))
        else:
            print("f3d or occt-misc's head.stl is not installed: no side-by-side figure")
        print("load average after: %.2f" % os.getloadavg()[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
