#!/usr/bin/env python3
"""Dictation latency of the real quillory program, measured from outside (run it through
bench/dictation_latency.sh, which starts the test rig).

For each model shape (the generated scripted models with the real tiny.en and base.en shapes, so
the engine does the work of a real model of that size) it starts the program in a scratch HOME,
then dictates a spoken sentence several times with the Ctrl+. hotkey into the receiver window and
splits the time from the stop press to the last character in the receiver:

  stop -> job start     the press through the shortcut service, stop_recording, the job hand-over
  engine                the speech engine's full run (the job's own "infer" figure)
  job set-up            the rest of the job before the text is ready (decoding state, segments)
  post-processing       macros and the mode stage, up to the start of delivery
  delivery              typing, until the receiver has the last character

The program's overhead is everything but the engine, quoted as a ratio to the engine time. The
job also logs how long after the stop began it started ("[whisper] job started N ms after the
stop"): "stop -> job start" inside the program, without xdotool's own start; the overhead is then
quoted from that moment as well. Each figure that has a target prints it beside, with the load
average when it was taken (the machine may be shared). Also:
start to "[Quillory] Ready! Hotkeys active.", CPU use while idle over 10 s, and resident memory
while idle and at its peak while transcribing.

Times come from two readings of the system's real-time clock: this script's and the program's
diagnostic log (RFC 3339). The stop press is timed just before xdotool runs, so "stop -> job
start" includes starting xdotool.
"""

import argparse
import datetime
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SENTENCE = "The quick brown fox jumps over the lazy dog."
SPEECH = "hello, this is a short dictation test for the latency benchmark"
READY = "[Quillory] Ready! Hotkeys active."
APP_ID = "org.quillory.dictation"


def fail(message):
    print("dictation_latency: " + message, file=sys.stderr)
    sys.exit(1)


def wait_until(predicate, timeout_s, what):
    deadline = time.time() + timeout_s
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.002)
    fail("timed out waiting for " + what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def model_file(build, shape):
    folder = os.path.join(build, "bench-models")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, shape + "-scripted.bin")
    if not os.path.exists(path):
        print(f"generating the {shape}-shaped model ...", flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/fixtures/speech_model/make_speech_model.py"),
                        path, "--shape", shape, "--text= " + SENTENCE], check=True)
    return path


def config():
    with open(os.path.join(ROOT, "tests/unit/config/data/default_config.json")) as f:
        c = json.load(f)
    c["machine_id"] = "5f0c9b1e-7a43-4c2e-9d61-2b8e4f3a1c07"
    return c


def diag_lines(path):
    """(unix seconds, message) for each line of the diagnostic log."""
    out = []
    for line in read(path).splitlines():
        stamp, _, message = line.partition("  ")
        m = re.match(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d+))?", stamp)
        if not m:
            continue
        base = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S").replace(tzinfo=datetime.timezone.utc)
        fraction = float("0." + (m.group(2) or "0"))
        out.append((base.timestamp() + fraction, message))
    return out


def stat_fields(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def family(pid):
    """The program and its descendants (the web views' helper processes)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(entry)
            if fields:
                parents[int(entry)] = int(fields[1])
    out = [pid]
    for candidate in parents:
        p = candidate
        while p in parents and p not in (0, 1):
            p = parents[p]
            if p == pid:
                out.append(candidate)
                break
    return out


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        fields = stat_fields(pid)
        if fields:
            total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024.0
    return 0.0


def pss_mib(pids):
    """Proportional set size of the processes together: shared pages counted once overall."""
    total = 0
    for pid in pids:
        for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
            if line.startswith("Pss:"):
                total += int(line.split()[1])
                break
    return total / 1024.0


def load_average():
    return os.getloadavg()[0]


def in_program_stop(lines, job_start, last_char, infer_s):
    """Stop press -> job start as the job itself timed it, and the overhead from that press (the
    press's wall time is the job's start less the logged interval). None when the program does
    not log it."""
    started = [m for _, m in lines if m.startswith("[whisper] job started ")]
    m = re.search(r"job started ([0-9.]+)ms after the stop", started[-1]) if started else None
    if not m:
        return None
    stop_to_job = float(m.group(1)) / 1000.0
    pressed = job_start - stop_to_job
    return {"stop_to_job_in": stop_to_job, "overhead_in": (last_char - pressed) - infer_s,
            "total_in": last_char - pressed}


def scratch_home(build, prefix, model_shape=None, cfg=None):
    """A fresh HOME holding the configuration (and the model of `model_shape`, if given) as a
    user's data folder would; returns the folder, the data folder and the program's environment.
    No test trace: its page polling would count as idle work."""
    home = tempfile.mkdtemp(prefix=prefix)
    data = os.path.join(home, ".local/share", APP_ID)
    os.makedirs(os.path.join(data, "models"))
    if model_shape:
        os.symlink(model_file(build, model_shape), os.path.join(data, "models", "ggml-base.en.bin"))
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump(cfg if cfg is not None else config(), f, indent=2)
    runtime = os.path.join(home, "rt")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime)
    for name in ("QUILLORY_TEST_TRACE", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    return home, data, env


def stop_program(app):
    """Ends the program as the session does (SIGTERM), killing it if it has not ended in 10 s."""
    app.send_signal(signal.SIGTERM)
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def start_to_ready(build, shape, starts):
    """Median time from starting the program to its Ready line over `starts` fresh starts (each in
    a scratch HOME with the model in place, as a user's start after log-in), with the load average
    at the median's start."""
    times = []
    for _ in range(starts):
        home, _, env = scratch_home(build, "quillory-bench-start-", shape)
        try:
            out_path = os.path.join(home, "out.txt")
            started = time.time()
            with open(out_path, "w") as out:
                app = subprocess.Popen([os.path.join(build, "src/quillory")], env=env, stdout=out,
                                       stderr=subprocess.DEVNULL)
            try:
                wait_until(lambda: READY in read(out_path), 120, "the Ready line")
                times.append((time.time() - started, load_average()))
            finally:
                stop_program(app)
        finally:
            shutil.rmtree(home, ignore_errors=True)
    times.sort()
    return times[len(times) // 2]


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def bench_shape(build, shape, runs):
    home, data, env = scratch_home(build, "quillory-bench-", shape)
    try:
        diag = os.path.join(data, "overlay-diag.log")

        out_path = os.path.join(home, "out.txt")
        started = time.time()
        with open(out_path, "w") as out, open(os.path.join(home, "err.txt"), "w") as err:
            app = subprocess.Popen([os.path.join(build, "src/quillory")], env=env, stdout=out, stderr=err)
        receiver = None
        try:
            wait_until(lambda: READY in read(out_path), 120, "the Ready line")
            ready_s = time.time() - started
            ready_load = load_average()

            received = os.path.join(home, "received.txt")
            receiver = subprocess.Popen([os.path.join(build, "tests/fixtures/receiver/receiver"), received],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if not receiver.stdout.readline().startswith("ready "):
                fail("the receiver did not take the focus")

            # Idle: let start-up settle, then ten seconds of nothing.
            time.sleep(3)
            pids = family(app.pid)
            own_before, all_before = cpu_seconds([app.pid]), cpu_seconds(pids)
            time.sleep(10)
            idle_cpu_percent = (cpu_seconds([app.pid]) - own_before) / 10 * 100
            idle_cpu_all_percent = (cpu_seconds(pids) - all_before) / 10 * 100
            idle_rss = rss_mib(app.pid)
            idle_pss_tree = pss_mib(family(app.pid))

            wav = os.path.join(home, "speech.wav")
            run(["espeak-ng", "-w", wav, SPEECH])
            rows = []
            peak_rss = idle_rss
            for i in range(runs):
                n_started = read(out_path).count("[Quillory] Recording started")
                run(["xdotool", "key", "ctrl+period"])
                wait_until(lambda: read(out_path).count("[Quillory] Recording started") > n_started, 20,
                           "the recording to start")
                run(["paplay", "-d", "rig_speaker", wav])
                pressed = time.time()
                run(["xdotool", "key", "ctrl+period"])
                # Dictations in a row into one window are spaced like sentences.
                expected = " ".join([SENTENCE] * (i + 1))

                def arrived():
                    nonlocal peak_rss
                    peak_rss = max(peak_rss, rss_mib(app.pid))
                    return read(received) == expected
                wait_until(arrived, 300, "the text in the receiver")
                last_char = time.time()

                lines = diag_lines(diag)
                whisper = [(t, m) for t, m in lines if m.startswith("[whisper] ") and " audio → " in m][-1]
                injecting = [t for t, m in lines if m.startswith("[hotkey] injecting ")][-1]
                m = re.search(r"→ (\d+)ms infer \((\d+)ms total\)", whisper[1])
                infer_s, job_s = int(m.group(1)) / 1000.0, int(m.group(2)) / 1000.0
                job_start = whisper[0] - job_s
                total = last_char - pressed
                row = {
                    "load": load_average(),
                    "stop_to_job": job_start - pressed,
                    "engine": infer_s,
                    "job_setup": job_s - infer_s,
                    "post": injecting - whisper[0],
                    "delivery": last_char - injecting,
                    "total": total,
                    "overhead": total - infer_s,
                }
                row.update(in_program_stop(lines, job_start, last_char, infer_s) or {})
                rows.append(row)
                time.sleep(2.5)  # the overlay's done display, so each run starts from idle
            return {"shape": shape, "ready_s": ready_s, "ready_load": ready_load, "ready_starts": 1, "idle_cpu_percent": idle_cpu_percent,
                    "idle_cpu_all_percent": idle_cpu_all_percent, "idle_pss_tree_mib": idle_pss_tree,
                    "idle_rss_mib": idle_rss, "peak_rss_mib": peak_rss, "rows": rows}
        finally:
            if receiver:
                receiver.kill()
                receiver.wait()
            stop_program(app)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def ms(seconds):
    return f"{seconds * 1000:8.1f}"


def report_latency(result, med):
    """Start-up and the program's own part of a dictation, each against its target."""
    base = result["shape"] == "base"
    load = f"load {med['load']:.1f}"
    if "stop_to_job_in" in med:
        value = med["stop_to_job_in"] * 1000
        print(f"  stop press -> job start, in-program {value:8.2f}   (target <= 5 ms; {load})"
              + ("" if value <= 5 else "   MISSED"))
        ratio = med["overhead_in"] / med["engine"] * 100
        print(f"  overhead / engine, from the press   {ratio:7.1f} %   ({ms(med['overhead_in']).strip()} ms over"
              f" {ms(med['engine']).strip()} ms; target <= 4 % on the base shape; {load})"
              + ("   MISSED" if base and ratio > 4 else ""))
    ratio = med["overhead"] / med["engine"] * 100
    print(f"  overhead / engine, from xdotool     {ratio:7.1f} %   (includes starting xdotool; {load})")
    ready_ms = result["ready_s"] * 1000
    print(f"  start -> Ready, median of {result['ready_starts']:<2d}       {ready_ms:8.1f}   (target <= 600 ms on the"
          f" base shape; load {result['ready_load']:.1f})" + ("   MISSED" if base and ready_ms > 600 else ""))


def report(result):
    rows = result["rows"]
    med = {k: statistics.median(r[k] for r in rows) for k in rows[0]}
    print(f"\n{result['shape']}.en-shaped model, {len(rows)} dictations (medians, ms):")
    for key, label in [("stop_to_job", "stop press -> job start (xdotool)"), ("engine", "engine (full run)"),
                       ("job_setup", "job set-up besides the engine"), ("post", "post-processing"),
                       ("delivery", "delivery (typing until last char)"), ("total", "stop press -> last char"),
                       ("overhead", "overhead (total - engine)")]:
        print(f"  {label:36s}{ms(med[key])}")
    report_latency(result, med)
    print(f"  idle CPU over 10 s                  {result['idle_cpu_percent']:7.2f} % of one core"
          f" ({result['idle_cpu_all_percent']:.2f} % with the web view processes; target <= 2 %)")
    print(f"  tree PSS idle, model loaded         {result['idle_pss_tree_mib']:7.1f} MiB"
          "   (smaps_rollup; target <= 230 MiB without a model)")
    print(f"  resident memory idle / peak         {result['idle_rss_mib']:7.1f} / {result['peak_rss_mib']:.1f} MiB")


# ---------------------------------------------------------------------------------------------
# Footprint: idle CPU of the process tree, its memory without a model, and its memory drift while
# idle with the warm microphone. Each figure comes from a program of its own started in a scratch
# HOME, with the settings window closed (as after the user closed it), so the pill is all it shows.

FOOTPRINT_TARGETS = {"cpu_idle_pill": 2.0, "cpu_hidden": 0.5, "pss_no_model": 230.0, "drift_per_hour": 2.0}


def proc_name(pid):
    return read(f"/proc/{pid}/comm").strip() or "?"


def ticks(pid):
    fields = stat_fields(pid)
    return int(fields[11]) + int(fields[12]) if fields else 0


def pss_kib(pid):
    for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def anonymous_kib(pid):
    """Anonymous memory of the process (heaps, stacks): where a leak grows. Unlike PSS it does not
    move when other programs start or end with the same libraries mapped."""
    for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith("Anonymous:"):
            return int(line.split()[1])
    return 0


def thread_ticks(pid):
    """{(tid, thread name): CPU ticks} of one process: which thread wakes up while idle."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        fields = stat_fields(f"{pid}/task/{tid}")
        if fields:
            out[(tid, read(f"/proc/{pid}/task/{tid}/comm").strip())] = int(fields[11]) + int(fields[12])
    return out


def close_window(title, pid):
    """Asks the window manager's way (WM_DELETE_WINDOW) to close the program's windows of that title."""
    import ctypes
    found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--onlyvisible", "--name",
                            "^" + re.escape(title) + "$"], capture_output=True, text=True).stdout.split()
    if not found:
        return False
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x.XOpenDisplay(None)
    if not display:
        return False
    for window in found:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.l[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)
    return True


class Program:
    """The program in a scratch HOME; `visibility` is the overlay's visibility kind."""

    def __init__(self, build, visibility="always-visible", model_shape=None, reduced_motion=False):
        c = config()
        c["overlay"]["visibility"] = {"kind": visibility}
        self.home, _, env = scratch_home(build, "quillory-footprint-", model_shape, c)
        if reduced_motion:
            settings = os.path.join(self.home, ".config/gtk-3.0")
            os.makedirs(settings)
            with open(os.path.join(settings, "settings.ini"), "w") as f:
                f.write("[Settings]\ngtk-enable-animations=false\n")
        self.out_path = os.path.join(self.home, "out.txt")
        with open(self.out_path, "w") as out, open(os.path.join(self.home, "err.txt"), "w") as err:
            self.app = subprocess.Popen([os.path.join(build, "src/quillory")], env=env, stdout=out, stderr=err)
        wait_until(lambda: READY in read(self.out_path) or self.app.poll() is not None, 120, "the Ready line")
        if self.app.poll() is not None:
            fail("the program ended at start: " + read(os.path.join(self.home, "err.txt"))[-2000:])
        # The settings window opens at every start after the first; the user closes it.
        wait_until(lambda: close_window("Quillory Settings", self.app.pid), 20, "the settings window")

    def tree(self):
        return family(self.app.pid)

    def close(self):
        stop_program(self.app)
        shutil.rmtree(self.home, ignore_errors=True)


def start_time(pid):
    fields = stat_fields(pid)
    return fields[19] if fields else None


def measure_idle_cpu(program, seconds, threads=False):
    """(tree % of one core, {process: %}, {(process, thread): %}) over `seconds` of idling. A
    process that starts meanwhile counts in full; one that ends is named, its share lost."""
    pids = program.tree()
    before = {pid: (start_time(pid), ticks(pid)) for pid in pids}
    before_threads = {pid: thread_ticks(pid) for pid in pids} if threads else {}
    time.sleep(seconds)
    hz = os.sysconf("SC_CLK_TCK")
    per_process, per_thread = {}, {}
    for pid in set(pids) | set(program.tree()):
        started, was = before.get(pid, (None, 0))
        key = f"{proc_name(pid)}[{pid}]"
        if start_time(pid) is None:
            print(f"      ({key} ended during the measurement)")
            continue
        if started is not None and start_time(pid) != started:
            was = 0
        per_process[key] = (ticks(pid) - was) / hz / seconds * 100
        if threads:
            for (tid, name), t in thread_ticks(pid).items():
                spent = t - before_threads.get(pid, {}).get((tid, name), 0)
                if spent:
                    per_thread[(key, f"{name}[{tid}]")] = spent / hz / seconds * 100
    return sum(per_process.values()), per_process, per_thread


def measure_pss(program):
    """(tree PSS in MiB, {process: MiB})."""
    per_process = {f"{proc_name(pid)}[{pid}]": pss_kib(pid) / 1024.0 for pid in program.tree()}
    return sum(per_process.values()), per_process


def slope_per_hour(samples):
    """Least-squares slope of (seconds, MiB) samples, in MiB per hour."""
    n = len(samples)
    mt = sum(t for t, _ in samples) / n
    mv = sum(v for _, v in samples) / n
    den = sum((t - mt) ** 2 for t, _ in samples)
    return sum((t - mt) * (v - mv) for t, v in samples) / den * 3600 if den else 0.0


def footprint(build, quick, settle_s=20, drift_only=False):
    """Runs the footprint measurements and prints each figure with its target."""
    cpu_s = 20 if quick else 60
    drift_s = 120 if quick else 600
    verbose = os.environ.get("QUILLORY_BENCH_VERBOSE") == "1"
    print(f"\nfootprint (idle CPU over {cpu_s} s, drift over {drift_s} s; "
          f"{'quick' if quick else 'full'} run):")

    def show_details(per_process, per_thread=None, unit="%"):
        if not verbose:
            return
        for name, value in sorted(per_process.items(), key=lambda kv: -kv[1]):
            print(f"      {name:32s}{value:8.2f} {unit}")
        for (process, thread), value in sorted((per_thread or {}).items(), key=lambda kv: -kv[1])[:12]:
            print(f"        {process:24s} {thread:28s}{value:6.2f} %")

    rows = [("always-visible", "pill shown and idle", FOOTPRINT_TARGETS["cpu_idle_pill"]),
            ("on-demand", "pill hidden (on-demand)", FOOTPRINT_TARGETS["cpu_hidden"]),
            ("headless", "pill hidden (headless)", FOOTPRINT_TARGETS["cpu_hidden"])]
    for visibility, label, target in ([] if drift_only else rows):
        program = Program(build, visibility, model_shape="tiny")
        try:
            time.sleep(settle_s)
            total, per_process, per_thread = measure_idle_cpu(program, cpu_s, threads=verbose)
            print(f"  idle CPU, {label:30s}{total:7.2f} % of one core   (target <= {target} %)")
            show_details(per_process, per_thread)
        finally:
            program.close()

    if not drift_only:
        program = Program(build, "always-visible", model_shape=None)
        try:
            time.sleep(settle_s)
            total, per_process = measure_pss(program)
            print(f"  tree PSS, no model, pill idle       {total:7.1f} MiB   (smaps_rollup; target <= "
                  f"{FOOTPRINT_TARGETS['pss_no_model']:.0f} MiB)")
            show_details(per_process, unit="MiB")
        finally:
            program.close()

    program = Program(build, "always-visible", model_shape="tiny")
    try:
        time.sleep(settle_s)
        samples, private = [], []
        started = time.time()
        while True:
            now = time.time() - started
            pids = program.tree()
            samples.append((now, measure_pss(program)[0]))
            private.append((now, sum(anonymous_kib(pid) for pid in pids) / 1024.0))
            if now >= drift_s:
                break
            time.sleep(min(10, drift_s / 12))
        grown = samples[-1][1] - samples[0][1]
        print(f"  idle drift, warm microphone         {slope_per_hour(samples):7.2f} MiB/hour   (PSS; target < "
              f"{FOOTPRINT_TARGETS['drift_per_hour']:.0f} MiB/hour; {grown:+.1f} MiB over {drift_s} s, "
              f"{len(samples)} samples, {min(v for _, v in samples):.1f}-{max(v for _, v in samples):.1f} MiB)")
        print(f"    anonymous memory alone            {slope_per_hour(private):7.2f} MiB/hour   (heaps; not moved "
              f"by other programs sharing the libraries; {private[-1][1] - private[0][1]:+.1f} MiB)")
    finally:
        program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build/default"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--shapes", default="tiny,base")
    parser.add_argument("--starts", type=int, default=5, help="fresh starts timed to the Ready line")
    parser.add_argument("--footprint", choices=["full", "quick", "only", "only-quick", "drift", "none"],
                        default="full", help="idle CPU, memory and drift: with the dictations, on its own, "
                        "the 10-minute drift alone, or not at all")
    args = parser.parse_args()
    for tool in ("xdotool", "espeak-ng", "paplay"):
        if not shutil.which(tool):
            fail("needs " + tool)
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        fail("needs the test rig (run bench/dictation_latency.sh)")
    if args.footprint in ("full", "quick", "none"):
        for shape in args.shapes.split(","):
            result = bench_shape(args.build, shape, args.runs)
            if args.starts > 1:
                result["ready_s"], result["ready_load"] = start_to_ready(args.build, shape, args.starts)
                result["ready_starts"] = args.starts
            report(result)
    if args.footprint != "none":
        footprint(args.build, quick=args.footprint.endswith("quick"), drift_only=args.footprint == "drift")


if __name__ == "__main__":
    main()
