#!/usr/bin/env python3
"""Times the real player: from exec to its first frame, and its processor use
while it runs.

Usage: bench/player_timing.py SAVER [--runs N] [--seconds S] [--size WxH]

SAVER is a player with a package appended (tessaloom-pack synth --typical
--player build/bin/tessaloom -o typical-saver). Each run starts it with /s
on SDL's offscreen driver and waits for the first "ScreenSaver::run()" line,
which the frame writes just before its buffers are swapped; the time to that
line is the time to the first presented frame. The last run is then left
going for S seconds and its user + system time is read from /proc, so the
share of one processor it took shows whether the saver gives the processor
away between frames or spins.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time


def start(saver, size):
    # The log reaches a pipe only when asked for.
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", TESSALOOM_SIZE=size, TESSALOOM_LOG_STDOUT="1")
    env.pop("XSCREENSAVER_WINDOW", None)
    began = time.monotonic()
    player = subprocess.Popen([os.path.abspath(saver), "/s"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return player, began


def wait_first_frame(player):
    for line in player.stdout:
        if line.rstrip(b"\r\n") == b"ScreenSaver::run()":
            return time.monotonic()
    raise SystemExit("the player ended before its first frame (exit %s)" % player.wait())


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def frames_in(player, seconds):
    # Counts frame lines without letting the pipe fill up (a full pipe would
    # stall the player and hide a spinning loop).
    import selectors
    selector = selectors.DefaultSelector()
    selector.register(player.stdout, selectors.EVENT_READ)
    frames = 0
    until = time.monotonic() + seconds
    pending = b""
    while time.monotonic() < until:
        for _ in selector.select(timeout=0.1):
            chunk = os.read(player.stdout.fileno(), 65536)
            pending += chunk
            lines = pending.split(b"\n")
            pending = lines.pop()
            frames += sum(1 for line in lines if line.rstrip(b"\r") == b"ScreenSaver::run()")
    return frames


def inflate_floor(saver):
    """Milliseconds of processor time for a bare inflate of the package, the
    least any start-up must spend."""
    import struct
    import zlib
    with open(saver, "rb") as file:
        data = file.read()
    length = struct.unpack("<I", data[-4:])[0]
    stream = data[len(data) - 4 - length:-4]
    best = None
    for _ in range(3):
        began = time.process_time()
        zlib.decompress(stream)
        spent = (time.process_time() - began) * 1000
        best = spent if best is None else min(best, spent)
    return best


def stop(player):
    player.send_signal(signal.SIGTERM)
    try:
        player.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        player.kill()
        player.communicate()
    return player.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("saver")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--size", default="1280x720")
    args = parser.parse_args()

    floor = inflate_floor(args.saver)
    firsts = []
    first_cpu = []
    for run in range(args.runs):
        player, began = start(args.saver, args.size)
        firsts.append((wait_first_frame(player) - began) * 1000)
        first_cpu.append(cpu_seconds(player.pid) * 1000)
        last = run == args.runs - 1
        if last:
            cpu_before = cpu_seconds(player.pid)
            wall_before = time.monotonic()
            frames = frames_in(player, args.seconds)
            cpu = cpu_seconds(player.pid) - cpu_before
            wall = time.monotonic() - wall_before
        code = stop(player)
        if code != 0:
            sys.exit("the player exited with %d on SIGTERM" % code)

    print("exec to first frame (%s, %d runs): median %.0f ms, min %.0f ms, max %.0f ms"
          % (args.size, args.runs, statistics.median(firsts), min(firsts), max(firsts)))
    print("processor time to first frame: median %.0f ms, min %.0f ms (%.1f x a bare inflate of the package, %.0f ms)"
          % (statistics.median(first_cpu), min(first_cpu), min(first_cpu) / floor, floor))
    print("load average now: %s (the player runs at idle priority: wall times grow with the load)"
          % os.getloadavg()[0])
    print("while running %.1f s: %d frames (%.1f per second), processor %.1f %% of one core"
          % (wall, frames, frames / wall, 100 * cpu / wall))


if __name__ == "__main__":
    main()
