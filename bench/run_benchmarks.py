#!/usr/bin/env python3
"""Runs the launcher's benchmarks against their peers and floor programs and prints one table.

    run_benchmarks.py --build-dir build-bench [--smoke] [--runs N] [--only GROUP[,GROUP]]

bench/run.sh builds the programs first and then runs this; see bench/README.md for what each row
means. Groups: window (rows 1 and 4), download (row 2), unpack (row 3). Every figure is measured
--runs times (9 by default, at least 5 unless --smoke); the commands of a group take turns within each round, so
that a slow spell of the shared machine hits all of them alike. One untimed warm-up round comes first
and checks every command's output. --smoke uses tiny sizes, one round and no warm-up, and checks
every output.
"""

import argparse
import contextlib
import hashlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
PENDING = "pending: needs zarvo2-launcher"
WINDOW_SIZE = (920, 584)


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- measuring

def run_timed(command, env=None, stdout=subprocess.DEVNULL):
    """Runs a command to its end; gives its wall time in seconds, its peak resident memory in bytes
    and its standard output (when asked for with stdout=subprocess.PIPE). Fails on a non-zero exit."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(command, env=env, stdout=stdout, stderr=errors)
        output = process.stdout.read() if process.stdout else b""
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            errors.seek(0)
            raise BenchError("%s failed (exit %d): %s" % (
                " ".join(command), process.returncode, errors.read().decode(errors="replace").strip()))
    return elapsed, usage.ru_maxrss * 1024, output


def process_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sync_disks():
    subprocess.run(["sync"], check=True)


class Samples:
    """The figures of one row, one per round."""

    def __init__(self):
        self.values = []

    def add(self, value):
        self.values.append(value)

    @property
    def median(self):
        return statistics.median(self.values)

    @property
    def spread(self):
        """(max - min) / median: how far apart the rounds landed."""
        return (max(self.values) - min(self.values)) / self.median if self.median else 0.0


def take_turns(cases, rounds, warm_up):
    """Yields (round, case, timed) with every case once per round, the order rotating each round."""
    total = rounds + (1 if warm_up else 0)
    for number in range(total):
        shift = number % len(cases)
        for case in cases[shift:] + cases[:shift]:
            yield number, case, not (warm_up and number == 0)


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- the table

class Table:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, row, what, median="", spread="", ratio="", goal="", met=""):
        self.rows.append((row, what, median, spread, ratio, goal, met))

    def note(self, text):
        self.notes.append(text)

    def markdown(self, judge=True):
        """The rows in the order of their numbers; without judge the "met" column stays empty (the
        goals are set for the full sizes, not the smoke run's tiny ones)."""
        header = ("row", "measurement", "median", "spread", "ratio", "goal", "met")
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        for row in sorted(self.rows, key=lambda row: row[0]):
            if not judge:
                row = row[:6] + ("",)
            lines.append("| " + " | ".join(str(cell).replace("|", "\\|") for cell in row) + " |")
        text = "\n".join(lines) + "\n"
        if self.notes:
            text += "\n" + "\n".join("- " + note for note in self.notes) + "\n"
        return text


def seconds_text(value):
    return "%.3f s" % value if value < 10 else "%.1f s" % value


def percent_text(value):
    return "%.0f %%" % (100 * value)


def met_text(passed):
    return "yes" if passed else "**no**"


def paired_ratio(samples, ours):
    """The median over the rounds of this command's time over ours in the same round: above 1 means
    ours is faster. Pairing the two within a round cancels most of a slow spell that hit both."""
    return statistics.median(theirs / mine for theirs, mine in zip(samples.values, ours.values))


def ratio_row(table, row, what, samples, ours, goal=None, unit=seconds_text):
    ratio = paired_ratio(samples, ours)
    table.add(row, what, unit(samples.median), percent_text(samples.spread), "%.2f" % ratio,
              "≥ %.2f" % goal if goal else "", met_text(ratio >= goal) if goal else "")


# ---------------------------------------------------------------- services

@contextlib.contextmanager
def https_server(scratch):
    certificates = os.path.join(scratch, "certificates")
    subprocess.run(["bash", os.path.join(SOURCE, "tools/https_server/make_certificates.sh"), certificates],
                   check=True)
    command = [sys.executable, os.path.join(SOURCE, "tools/https_server/https_server.py"),
               "--certificate", os.path.join(certificates, "server.pem"),
               "--key", os.path.join(certificates, "server.key"), "--exit-with-stdin"]
    server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        yield server, "https://127.0.0.1:%d" % port, os.path.join(certificates, "ca.pem")
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


@contextlib.contextmanager
def x_server():
    """An Xvfb of our own with a flat black root window, which the window probe needs."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-br",
                               "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as display_number:
            number = display_number.readline().strip()
        if not number:
            raise BenchError("Xvfb did not start")
        yield ":" + number
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


# ---------------------------------------------------------------- row 2: download

def bench_download(table, build, scratch, smoke, rounds):
    size = MIB if smoke else 1 << 30
    small, large = (256 << 10, 4 * MIB) if smoke else (64 * MIB, 2 << 30)
    bench = os.path.join(build, "bench")
    output = os.path.join(scratch, "download.out")

    with https_server(scratch) as (server, base, authority):
        env = dict(os.environ, SSL_CERT_FILE=authority)

        def url(length):
            return "%s/generated/%d" % (base, length)

        def digest(length):
            _, _, text = run_timed(["curl", "-s", "--fail", "--cacert", authority,
                                    "%s/generated-sha256/%d" % (base, length)], env, subprocess.PIPE)
            return text.decode().strip()

        expected = digest(size)
        digests = {length: digest(length) for length in (small, large)}
        curl = ["curl", "-s", "--fail", "--cacert", authority]
        pipeline = "set -o pipefail; %s '%s' | tee '%s' | sha256sum" % (" ".join(curl), url(size), output)
        cases = [
            ("ours", "ours: https_get + download_verified", [os.path.join(bench, "zarvo2-bench-download"),
                                                           url(size), expected, output]),
            ("pipeline", "curl -s URL | tee file | sha256sum", ["bash", "-c", pipeline]),
            ("null", "curl -s -o /dev/null URL (TLS network floor)", curl + ["-o", "/dev/null", url(size)]),
            ("floor", "floor: libcurl easy + OpenSSL SHA-256, 64 KiB writes",
             [os.path.join(bench, "zarvo2-bench-download-floor"), url(size), expected, output]),
        ]
        times = {name: Samples() for name, _, _ in cases}
        server_load = {name: Samples() for name, _, _ in cases}
        for _, (name, _, command), timed in take_turns(cases, rounds, warm_up=not smoke):
            with contextlib.suppress(FileNotFoundError):
                os.remove(output)
            server_before = process_cpu_seconds(server.pid)
            elapsed, _, printed = run_timed(command, env, subprocess.PIPE)
            server_busy = (process_cpu_seconds(server.pid) - server_before) / elapsed
            if not timed or smoke:
                check_download(name, output, printed, expected)
            log("  %-9s %s%8.3f s, server %3.0f %%" % (name, "" if timed else "(warm-up) ", elapsed,
                                                        100 * server_busy))
            if timed:
                times[name].add(elapsed)
                server_load[name].add(server_busy)
        with contextlib.suppress(FileNotFoundError):
            os.remove(output)

        # Peak memory of our process for a small and a large download.
        memory = {length: Samples() for length in (small, large)}
        for _ in range(rounds):
            for length in (small, large):
                _, peak, _ = run_timed([os.path.join(bench, "zarvo2-bench-download"), url(length),
                                        digests[length], output], env)
                memory[length].add(peak)
                os.remove(output)

    ours = times["ours"]
    table.add(2, "download %s: %s" % (size_text(size), cases[0][1]),
              "%s (%.0f MB/s)" % (seconds_text(ours.median), size / ours.median / 1e6), percent_text(ours.spread))
    ratio_row(table, 2, cases[1][1], times["pipeline"], ours, 1.6)
    ratio_row(table, 2, cases[2][1], times["null"], ours)
    ratio_row(table, 2, cases[3][1], times["floor"], ours, 0.95)
    difference = abs(memory[large].median - memory[small].median)
    table.add(2, "peak RSS of ours: %s → %s download" % (size_text(small), size_text(large)),
              "%.1f → %.1f MiB" % (memory[small].median / MIB, memory[large].median / MIB),
              "%s / %s" % (percent_text(memory[small].spread), percent_text(memory[large].spread)),
              "%+.1f MiB" % ((memory[large].median - memory[small].median) / MIB), "within 16 MiB",
              met_text(difference <= 16 * MIB))
    table.note("Row 2: the HTTPS server (tools/https_server/https_server.py, /generated/SIZE) used this "
               "share of one core (median): "
               + ", ".join("%.0f %% during %s" % (100 * server_load[name].median, what.split(":")[0])
                           for name, what, _ in cases) + ".")


def size_text(length):
    return "%d GiB" % (length >> 30) if length >= 1 << 30 else (
        "%d MiB" % (length // MIB) if length >= MIB else "%d KiB" % (length >> 10))


def check_download(name, output, printed, expected):
    if name == "null":
        return
    if name == "pipeline" and printed.split()[0].decode() != expected:
        raise BenchError("the pipeline's sha256sum printed a wrong digest")
    digest = hashlib.sha256()
    with open(output, "rb") as file:
        while chunk := file.read(MIB):
            digest.update(chunk)
    if digest.hexdigest() != expected:
        raise BenchError("%s wrote a file with the wrong digest" % name)


# ---------------------------------------------------------------- row 3: unpacking

def bench_unpack(table, build, scratch, smoke, rounds):
    files, megabytes, large = (30, 2, 2) if smoke else (3000, 600, 5)
    data = os.path.join(build, "bench-data", "game-%d-%g" % (files, megabytes))
    subprocess.run([sys.executable, os.path.join(SOURCE, "bench/make_game_archive.py"), data, "--files",
                    str(files), "--megabytes", str(megabytes), "--large", str(large)], check=True)
    tree = os.path.join(data, "tree")
    zip_file = os.path.join(data, "game.zip")
    tar_file = os.path.join(data, "game.tar.gz")
    out = os.path.join(scratch, "unpacked")
    extract = os.path.join(build, "bench", "zarvo2-bench-extract")
    cases = [
        ("ours-zip", "ours: extract_archive (ZIP)", [extract, "zip", zip_file, out]),
        ("unzip", "unzip -q", ["unzip", "-q", zip_file, "-d", out]),
        ("bsdtar", "bsdtar -xf", ["bsdtar", "-xf", zip_file, "-C", out]),
        ("floor", "floor: libzip, 64 KiB buffer, create-new files",
         [os.path.join(build, "bench", "zarvo2-bench-unzip-floor"), zip_file, out]),
        ("ours-tar", "ours: extract_archive (TAR over gzip)", [extract, "tar-gzip", tar_file, out]),
        ("tar", "tar -xzf", ["tar", "-xzf", tar_file, "-C", out]),
    ]
    times = {name: Samples() for name, _, _ in cases}
    for _, (name, _, command), timed in take_turns(cases, rounds, warm_up=not smoke):
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        # Every command starts with the archive in the page cache (the warm-up round read it) and
        # nothing of an earlier run waiting to be written back.
        sync_disks()
        elapsed, _, _ = run_timed(command)
        if not timed or smoke:
            check_tree(name, tree, out)
        log("  %-9s %s%8.3f s" % (name, "" if timed else "(warm-up) ", elapsed))
        if timed:
            times[name].add(elapsed)
    shutil.rmtree(out, ignore_errors=True)

    ours = times["ours-zip"]
    size = os.path.getsize(zip_file)
    table.add(3, "unpack ZIP (%d files, %.0f MB; archive %.0f MB): %s" % (
        files, megabytes, size / 1e6, cases[0][1]), seconds_text(ours.median), percent_text(ours.spread))
    ratio_row(table, 3, cases[1][1], times["unzip"], ours, 1.6)
    ratio_row(table, 3, cases[2][1], times["bsdtar"], ours)
    ratio_row(table, 3, cases[3][1], times["floor"], ours, 0.95)
    ours_tar = times["ours-tar"]
    table.add(3, "unpack TAR over gzip, same tree: %s" % cases[4][1], seconds_text(ours_tar.median),
              percent_text(ours_tar.spread))
    ratio_row(table, 3, cases[5][1], times["tar"], ours_tar)


def check_tree(name, expected, actual):
    result = subprocess.run(["diff", "-r", "-q", expected, actual], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise BenchError("%s unpacked a different tree:\n%s" % (name, result.stdout.decode()[:2000]))


# ---------------------------------------------------------------- rows 1 and 4: the window

def probe(build, program_command, env, watch):
    """The window probe's figures, and those that the program itself prints as key=value pairs
    (the floor's split)."""
    command = [os.path.join(build, "bench", "zarvo2-bench-window-probe"), "--watch", str(watch), "--"]
    _, _, output = run_timed(command + program_command, env, subprocess.PIPE)
    figures = {}
    for word in output.decode(errors="replace").split():
        key, _, value = word.partition("=")
        with contextlib.suppress(ValueError):
            figures[key] = float(value)
    # Anything else that opens first (an error box, say) is not the window being measured.
    size = (figures.get("window_width"), figures.get("window_height"))
    if size != WINDOW_SIZE:
        raise BenchError("%s opened a %sx%s window, not the %dx%d main window" % (
            program_command[0], size[0], size[1], *WINDOW_SIZE))
    return figures


# The steps of the launcher's start on its window's thread, as zarvo2-bench-launcher-split times
# them, and the work of its assets' thread, which runs meanwhile.
SPLIT_STEPS = ("window_and_context", "assets_wait", "renderer", "texture_upload", "font_upload", "first_frame")
ASSET_STEPS = ("assets_fonts", "assets_decode")


def steps_printed(command, env):
    """The key=value figures that a program prints, all of SPLIT_STEPS among them."""
    _, _, output = run_timed(command, env, subprocess.PIPE)
    figures = {}
    for word in output.decode(errors="replace").split():
        key, _, value = word.partition("=")
        with contextlib.suppress(ValueError):
            figures[key] = float(value)
    missing = [step for step in SPLIT_STEPS + ASSET_STEPS + ("total", "after_first_frame") if step not in figures]
    if missing:
        raise BenchError("%s printed no %s" % (command[0], ", ".join(missing)))
    return figures


def bench_window(table, build, scratch, smoke, rounds):
    watch = 1 if smoke else 10
    floor = os.path.join(build, "bench", "zarvo2-bench-first-frame-floor")
    bare = os.path.join(build, "bench", "zarvo2-bench-bare-window-floor")
    launcher = os.path.join(build, "zarvo2-launcher")
    have_launcher = os.path.exists(launcher)
    home = os.path.join(scratch, "home")

    with x_server() as display, https_server(scratch) as (_, base, authority):
        env = dict(os.environ, DISPLAY=display, ZARVO2_GPU_BACKEND="gl", HOME=home,
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   SSL_CERT_FILE=authority)
        env.pop("SystemRoot", None)
        # The update check of an invite-link start waits on a server that stalls, so that the
        # background task runs for as long as the watch lasts.
        task_env = dict(env, ZARVO2_UPDATE_MANIFEST="%s/generated/100?stall_at=0&stall=%d" % (base, watch + 20))
        cases = [("floor", [floor], env), ("bare", [bare], env)]
        if have_launcher:
            cases += [("launcher", [launcher], env),
                      ("launcher-task", [launcher, "zarvo2://join/bench"], task_env)]
        # The probe must count frames right for row 4 to mean anything: the floor redrawing every
        # 250 ms shows whether it does.
        check = probe(build, [floor, "--redraw-every", "250"], env, 3)
        log("  probe check: %.2f frames/s" % check["frames_per_second"])
        if not 3.5 <= check["frames_per_second"] <= 4.5:
            raise BenchError("the window probe counted %.2f frames/s of a window redrawn 4 times a second"
                             % check["frames_per_second"])
        split = os.path.join(build, "bench", "zarvo2-bench-launcher-split")
        if have_launcher:
            cases.append(("split", [split], env))
        figures = {name: {} for name, _, _ in cases}
        for _, (name, command, case_env), _ in take_turns(cases, rounds, warm_up=False):
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(env["XDG_DATA_HOME"])
            seen = steps_printed(command, case_env) if name == "split" else probe(build, command, case_env, watch)
            log("  %-13s %s" % (name, " ".join("%s=%g" % pair for pair in seen.items())))
            for key, value in seen.items():
                figures[name].setdefault(key, Samples()).add(value)

    def ms(samples):
        return "%.0f ms" % samples.median

    first_floor = figures["floor"]["first_frame_ms"]
    first_bare = figures["bare"]["first_frame_ms"]
    floor_what = "first frame: floor (SDL2 + ImGui + OpenGL 3, same fonts and pictures)"
    floor_goal = "≥ 1.15 (ours ≤ 0.87 × floor)"
    bare_what = "first frame: bare window (SDL2 + OpenGL 3, same size, one cleared frame)"
    bare_goal = "≥ 0.74 (ours ≤ 1.35 × bare window)"
    if have_launcher:
        first = figures["launcher"]["first_frame_ms"]
        table.add(1, "first frame: zarvo2-launcher, OpenGL, under Xvfb", ms(first), percent_text(first.spread))
        ratio = paired_ratio(first_floor, first)
        table.add(1, floor_what, ms(first_floor), percent_text(first_floor.spread), "%.2f" % ratio, floor_goal,
                  met_text(ratio >= 1.15))
        ratio = paired_ratio(first_bare, first)
        table.add(1, bare_what, ms(first_bare), percent_text(first_bare.spread), "%.2f" % ratio, bare_goal,
                  met_text(ratio >= 1 / 1.35))
    else:
        table.add(1, "first frame: zarvo2-launcher, OpenGL, under Xvfb", PENDING)
        table.add(1, floor_what, ms(first_floor), percent_text(first_floor.spread), PENDING, floor_goal)
        table.add(1, bare_what, ms(first_bare), percent_text(first_bare.spread), PENDING, bare_goal)
    if have_launcher:
        split = figures["split"]
        table.add(1, "split inside the launcher (ms): " + ", ".join(
            "%s %.0f" % (step.replace("_", " "), split[step].median) for step in SPLIT_STEPS)
            + "; meanwhile on the assets' thread: fonts %.0f, decode %.0f" % tuple(
                split[step].median for step in ASSET_STEPS)
            + "; after the first frame: second picture uploaded %.0f" % split["after_first_frame"].median,
            "%.0f ms" % split["total"].median, percent_text(split["total"].spread))
    else:
        table.add(1, "split inside the launcher (window and context, assets, textures, fonts, first frame)", PENDING)

    idle_floor = figures["floor"]["cpu_percent"]
    if have_launcher:
        idle = figures["launcher"]["cpu_percent"]
        table.add(4, "idle CPU of the open window over %d s: zarvo2-launcher" % watch, "%.2f %%" % idle.median,
                  "%.2f–%.2f %%" % (min(idle.values), max(idle.values)), "", "< 0.5 %",
                  met_text(idle.median < 0.5))
    else:
        table.add(4, "idle CPU of the open window over %d s: zarvo2-launcher" % watch, PENDING, "", "", "< 0.5 %")
    table.add(4, "idle CPU over %d s: floor (event-driven)" % watch, "%.2f %%" % idle_floor.median,
              "%.2f–%.2f %%" % (min(idle_floor.values), max(idle_floor.values)))
    if have_launcher:
        rate = figures["launcher-task"]["frames_per_second"]
        busy = figures["launcher-task"]["cpu_percent"]
        table.add(4, "redraws per second with a task running (CPU %.1f %%)" % busy.median, "%.1f /s" % rate.median,
                  percent_text(rate.spread), "", "about 4 /s (250 ms), not continuous",
                  met_text(2 <= rate.median <= 6))
    else:
        table.add(4, "redraws per second with a task running: zarvo2-launcher", PENDING, "", "",
                  "about 4 /s (250 ms), not continuous")
    steps = ("window_and_context", "decode", "font_atlas", "renderer", "texture_upload", "first_frame")
    floor_steps = figures["floor"]
    durations = []
    for index, step in enumerate(steps):
        ends = floor_steps[step].values
        starts = floor_steps[steps[index - 1]].values if index else [0.0] * len(ends)
        durations.append("%s %.0f" % (step.replace("_", " "), statistics.median(
            end - start for end, start in zip(ends, starts))))
    bare_steps = figures["bare"]
    table.note("Rows 1 and 4: the time from the start of the process to its first frame, as the window probe "
               "sees it from outside. The floor's own split, in ms per step from its main() on (medians): "
               + ", ".join(durations) + "; the rest of its first-frame time is process start and "
               "dynamic linking. The bare window's: window and context %.0f, first frame %.0f. The probe counted "
               "%.2f frames/s of the floor redrawn every 250 ms."
               % (bare_steps["window_and_context"].median, statistics.median(
                   end - start for end, start in zip(bare_steps["first_frame"].values,
                                                     bare_steps["window_and_context"].values)),
                  check["frames_per_second"]))
    if have_launcher:
        table.note("Row 1, the launcher's split: zarvo2-bench-launcher-split makes the launcher's calls up to its first "
                   "frame, in its order, through the same shell and ui code, with the OpenGL renderer (the same "
                   "path as ZARVO2_GPU_BACKEND=gl), the fonts and pictures made on a thread of their own from the "
                   "moment the display is open, while the window opens; ms per step, medians (assets wait: what the window's thread still "
                   "waited for them once the window was open). Its total from main() on, %.0f ms, against "
                   "the launcher's %.0f ms to the first frame seen from outside, which adds process start, dynamic "
                   "linking, reading the configuration and mapping the window (the two are separate processes, "
                   "so the machine's noise can put either ahead)."
                   % (figures["split"]["total"].median, figures["launcher"]["first_frame_ms"].median))


# ---------------------------------------------------------------- main

GROUPS = {"window": bench_window, "download": bench_download, "unpack": bench_unpack}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(SOURCE, "build-bench"))
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, one round, every output checked")
    parser.add_argument("--runs", type=int, help="rounds per figure (default 9, 1 with --smoke)")
    parser.add_argument("--only", help="comma-separated groups: " + ", ".join(GROUPS))
    arguments = parser.parse_args()
    rounds = arguments.runs or (1 if arguments.smoke else 9)
    if rounds < 5 and not arguments.smoke:
        parser.error("a full run measures every figure at least 5 times")
    groups = arguments.only.split(",") if arguments.only else list(GROUPS)
    for group in groups:
        if group not in GROUPS:
            parser.error("unknown group " + group)

    build = os.path.abspath(arguments.build_dir)
    scratch = os.path.join(build, "bench-scratch")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    table = Table()
    started = time.monotonic()
    try:
        for group in sorted(groups, key=list(GROUPS).index):
            log("running: %s" % group)
            GROUPS[group](table, build, scratch, arguments.smoke, rounds)
    except BenchError as error:
        print("benchmark failed: %s" % error, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    title = "%s, %d round%s per figure, %s, %.0f s" % (
        "Smoke run" if arguments.smoke else "Benchmarks", rounds, "" if rounds == 1 else "s",
        time.strftime("%Y-%m-%d"), time.monotonic() - started)
    text = "%s\n\n%s" % (title, table.markdown(judge=not arguments.smoke))
    print(text)
    with open(os.path.join(build, "bench-results-smoke.md" if arguments.smoke else "bench-results.md"), "w") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
