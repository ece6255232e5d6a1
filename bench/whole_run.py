#!/usr/bin/env python3
"""Benchmark of a whole launcher run, by hand:

    python3 bench/whole_run.py [--build build] [--baseline OLD-SETUP] [--runs 9] [--work DIR]
    python3 bench/whole_run.py --scaling [--build build] [--runs 5] [--work DIR]

Three installers, each made from the sample payload: the sample as it is,
the sample with a 90 MB jlink runtime (java.base and java.desktop) in place of
its payload runtime, and the sample with 10,000 small files added. In both, the payload runtime's bin/java is a small
program that records when the launcher executed it and the launcher's peak
memory (VmHWM of its parent) so far, then ends. Each launcher run is ended
with SIGTERM once that record exists, so the 10-second grace period is not
counted.

Measured, in one interleaved run (every round takes each measurement once):
the time from the start of the launcher to the exec of java, with the payload
runtime (the default) and with -javahome naming a runtime outside the
payload; the same with the launcher held to one core (taskset), where it
extracts without worker threads; the same for a baseline launcher binary
when one is given; with the payload runtime and JAVA_HOME naming an
installed runtime (the jlink runtime's real java), which the search
version-tests and then passes over for the payload's; and bsdtar -xf and unzip -qq of the same installer into
the same file system, with their peak memory from GNU time; cp -r of the
tree bsdtar makes followed by rm -rf of the copy, which is what a run does to
the file system (write the tree, delete it); and, for the jlink payload,
bsdtar held to the same one core. Reported: medians, ranges, the ratio of
each median to bsdtar's and to cp -r + rm -rf (the one-core runs also to
bsdtar on one core), peak memory (VmHWM)
and, for the launcher, anonymous memory (the highest RssAnon sampled from
/proc while it runs), which unlike VmHWM leaves out the pages of the files
being written that the launcher maps.

With --scaling: the launcher (payload runtime) and bsdtar on payloads of 10
to 170 MB (the sample with slices of 10 MB of the jlink runtime's
lib/modules added) and of 1,000 to 50,000 small files, with the cost per MB
and per thousand files; then the launcher's anonymous memory with a 430 MB
payload.

bsdtar comes from libarchive-tools (Debian: apt-get install libarchive-tools).
"""

import argparse
import contextlib
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "mkinstaller.py")


def make_payload(build, work, name, stamp_program, runtime=None):
    """The sample payload, with runtime (a directory) as its payload runtime
    when given; bin/java is the stamp program either way."""
    payload = os.path.join(work, name)
    if os.path.isdir(payload):
        return payload
    shutil.copytree(os.path.join(build, "sample", "payload"), payload, symlinks=True)
    jre = os.path.join(payload, "package", "jre")
    if runtime:
        shutil.rmtree(jre)
        shutil.copytree(runtime, jre, symlinks=True)
    # The classic launcher looks for lib/<arch>/libjava.so; jlink puts it in lib.
    if not os.path.exists(os.path.join(jre, "lib", "amd64", "libjava.so")):
        os.makedirs(os.path.join(jre, "lib", "amd64"), exist_ok=True)
        shutil.copy(os.path.join(jre, "lib", "libjava.so"), os.path.join(jre, "lib", "amd64"))
    shutil.copy(stamp_program, os.path.join(jre, "bin", "java"))
    return payload


def add_big_files(payload, megabytes, runtime):
    """megabytes / 10 files of 10 MB under package/big, each a different
    slice of the runtime's lib/modules (which compresses as a payload does)."""
    top = os.path.join(payload, "package", "big")
    if os.path.isdir(top):
        return payload
    os.makedirs(top)
    with open(os.path.join(runtime, "lib", "modules"), "rb") as f:
        modules = f.read()
    size = 10 * 1000 * 1000
    step = max(1, (len(modules) - size) // 7)
    for i in range(megabytes // 10):
        start = (i * step) % max(1, len(modules) - size)
        with open(os.path.join(top, "b%03d.bin" % i), "wb") as f:
            f.write((modules * 2)[start:start + size] if len(modules) < size else modules[start:start + size])
    return payload


def add_small_files(payload, count=10000):
    """count small text files of 200 to 3,000 bytes under package/small, 100
    to a directory."""
    top = os.path.join(payload, "package", "small")
    if os.path.isdir(top):
        return payload
    rng = random.Random(19)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"kappa", b"omega", b"sigma"]
    for i in range(count):
        sub = os.path.join(top, "d%03d" % (i // 100))
        os.makedirs(sub, exist_ok=True)
        text = b" ".join(rng.choice(words) for _ in range(rng.randint(40, 500)))
        with open(os.path.join(sub, "f%05d.txt" % i), "wb") as f:
            f.write(text)
    return payload


def make_jlink_runtime(work):
    runtime = os.path.join(work, "jlink-runtime")
    if not os.path.isdir(runtime):
        subprocess.run(["jlink", "--add-modules", "java.base,java.desktop", "--output", runtime], check=True)
    return runtime


def make_outside_runtime(work, stamp_program):
    home = os.path.join(work, "outside-jre")
    if not os.path.isdir(home):
        os.makedirs(os.path.join(home, "bin"))
        os.makedirs(os.path.join(home, "lib", "amd64"))
        open(os.path.join(home, "lib", "amd64", "libjava.so"), "w").close()
        shutil.copy(stamp_program, os.path.join(home, "bin", "java"))
    return home


def make_installed_runtime(work):
    """The jlink runtime as an installed one that the search finds by
    JAVA_HOME and version-tests with its real java, but passes over for the
    payload's runtime (neither is a development kit)."""
    home = os.path.join(work, "installed-jre")
    if not os.path.isdir(home):
        shutil.copytree(make_jlink_runtime(work), home, symlinks=True)
        os.makedirs(os.path.join(home, "lib", "amd64"))
        shutil.copy(os.path.join(home, "lib", "libjava.so"), os.path.join(home, "lib", "amd64"))
    return home


def make_installer(launcher, payload, output):
    subprocess.run([sys.executable, TOOL, "--launcher", launcher, "--payload", payload, "--output", output],
                   check=True, stdout=subprocess.DEVNULL)
    return output


def remove_lock_file(installer):
    """A launcher ended by a signal leaves its lock file in /var/tmp."""
    info = os.stat(installer)
    suffix = ".%d.%d.%d" % (info.st_dev, info.st_ino, os.geteuid())
    for name in os.listdir("/var/tmp"):
        if name.endswith(suffix):
            os.unlink(os.path.join("/var/tmp", name))


def run_launcher(installer, tmpdir, extra, wrapper, java_home=None):
    stamp = os.path.join(tmpdir, "..", "stamp")
    if os.path.exists(stamp):
        os.unlink(stamp)
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "JAVA_HOME", "DISPLAY")}
    env.update(BENCH_STAMP=stamp, LANG="C")
    if java_home:
        env["JAVA_HOME"] = java_home
    start = time.time_ns()
    proc = subprocess.Popen(wrapper + [installer, "-silent", "/dev/null", "-tmpdir", tmpdir] + extra,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    anon = 0
    while not (os.path.exists(stamp) and os.path.getsize(stamp) > 0):
        if time.monotonic() > deadline or proc.poll() is not None:
            proc.kill()
            raise SystemExit("the launcher did not start java (status %s)" % proc.poll())
        anon = max(anon, rss_anon(proc.pid))
        time.sleep(0.001)
    time.sleep(0.01)
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    remove_lock_file(installer)
    with open(stamp) as f:
        fields = dict(line.split(":", 1) for line in f.read().splitlines())
    if os.listdir(tmpdir):
        raise SystemExit("the work directory was left behind in " + tmpdir)
    anon = max(anon, int(fields["RssAnon"].split()[0]))
    return (int(fields["exec"]) - start) / 1e6, int(fields["VmHWM"].split()[0]), anon


def rss_anon(pid):
    """RssAnon of pid in KiB, 0 when it cannot be read (not yet, or gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_extractor(argv, target):
    """argv extracting into target: (milliseconds, peak KiB). GNU time forks
    the tool from a small process: ru_maxrss carries the high mark of the
    process before exec, which from Python would be Python's."""
    os.mkdir(target)
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, capture_output=True, text=True)
    elapsed = (time.monotonic() - start) * 1000
    if result.returncode not in (0, 1):  # unzip: 1 is a warning about the launcher in front
        raise SystemExit("%s failed: %s" % (argv[0], result.stderr))
    kbytes = int(result.stderr.strip().splitlines()[-1])
    shutil.rmtree(target)
    return elapsed, kbytes, None


def run_copy(tree, target):
    """cp -r of tree to target, then rm -rf of target: (milliseconds, peak
    KiB of cp)."""
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "cp", "-r", tree, target], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("cp failed: " + result.stderr)
    subprocess.run(["rm", "-rf", target], check=True)
    elapsed = (time.monotonic() - start) * 1000
    return elapsed, int(result.stderr.strip().splitlines()[-1]), None


def extracted_tree(installer):
    """The tree bsdtar makes of installer, kept beside it for cp -r."""
    tree = installer + ".tree"
    if not os.path.isdir(tree):
        os.mkdir(tree)
        subprocess.run(["bsdtar", "-xf", installer, "-C", tree], check=True)
    return tree


BSDTAR = "bsdtar -xf"
COPY = "cp -r + rm -rf"
BSDTAR_ONE_CORE = "bsdtar -xf on one core"


def measurements(installers, baselines, home, installed, tmpdir, one_core, one_core_bsdtar):
    """Per installer: (label, function giving one sample), in a fixed order.
    bsdtar runs on one core too for the installers named in one_core_bsdtar."""
    target = os.path.join(tmpdir, "..", "extracted")
    plans = {}
    for name, installer in installers.items():
        plan = []
        for who, exe in (("setup", installer), ("baseline", baselines.get(name))):
            if not exe:
                continue
            for cores, wrapper in (("", []), (" on one core", one_core)):
                if who == "baseline" and wrapper:
                    continue
                plan.append((f"{who}{cores}, payload runtime",
                             lambda exe=exe, w=wrapper: run_launcher(exe, tmpdir, [], w)))
                plan.append((f"{who}{cores}, outside runtime",
                             lambda exe=exe, w=wrapper: run_launcher(exe, tmpdir, ["-javahome", home], w)))
                if not wrapper:
                    plan.append((f"{who}, payload runtime, JAVA_HOME tested",
                                 lambda exe=exe: run_launcher(exe, tmpdir, [], [], java_home=installed)))
        plan.append((BSDTAR, lambda i=installer: run_extractor(["bsdtar", "-xf", i, "-C", target], target)))
        if name in one_core_bsdtar:
            plan.append((BSDTAR_ONE_CORE,
                         lambda i=installer: run_extractor(one_core + ["bsdtar", "-xf", i, "-C", target], target)))
        plan.append(("unzip -qq", lambda i=installer: run_extractor(["unzip", "-qq", "-o", i, "-d", target], target)))
        plan.append((COPY, lambda t=extracted_tree(installer): run_copy(t, target)))
        plans[name] = plan
    return plans


def report(name, installer, plan, samples):
    with zipfile.ZipFile(installer) as zf:
        infos = zf.infolist()
    print("\n%s: installer %.1f MB, %d entries, %.1f MB uncompressed"
          % (name, os.path.getsize(installer) / 1e6, len(infos), sum(i.file_size for i in infos) / 1e6))
    medians = {label: statistics.median(t for t, _, _ in samples[label]) for label, _ in plan}
    for label, _ in plan:
        times = [t for t, _, _ in samples[label]]
        median = medians[label]
        anon = [a for _, _, a in samples[label] if a is not None]
        one_core = ("  x bsdtar on one core %5.2f" % (median / medians[BSDTAR_ONE_CORE])
                    if "one core" in label and BSDTAR_ONE_CORE in medians else "")
        print("  %-44s median %7.1f ms (%7.1f to %7.1f)  x bsdtar %5.2f  x cp+rm %5.2f%s  peak RSS %6.2f MiB%s"
              % (label, median, min(times), max(times), median / medians[BSDTAR], median / medians[COPY], one_core,
                 max(m for _, m, _ in samples[label]) / 1024,
                 "  RssAnon %5.2f MiB" % (max(anon) / 1024) if anon else ""))


def interleaved(plans, runs):
    """Samples of every plan's measurements: a warming pass, then runs
    rounds that each take every measurement once, in turn."""
    samples = {name: {label: [] for label, _ in plan} for name, plan in plans.items()}
    print("%d rounds; each round takes every measurement once, in turn" % runs)
    for name, plan in plans.items():  # warms the page cache
        for _, measure in plan:
            measure()
    for _ in range(runs):
        for name, plan in plans.items():
            for label, measure in plan:
                samples[name][label].append(measure())
    return samples


def whole_runs(args, build, launcher, work, stamp_program, tmpdir, one_core):
    jlink = "90 MB jlink runtime payload"
    payloads = {
        "sample installer": make_payload(build, work, "payload-sample", stamp_program),
        jlink: make_payload(build, work, "payload-jlink", stamp_program, make_jlink_runtime(work)),
        "10,000 small files payload": add_small_files(make_payload(build, work, "payload-small", stamp_program)),
    }
    installers, baselines = {}, {}
    for i, (name, payload) in enumerate(payloads.items()):
        installers[name] = make_installer(launcher, payload, os.path.join(work, "installer%d" % i))
        if args.baseline:
            baselines[name] = make_installer(os.path.abspath(args.baseline), payload,
                                            os.path.join(work, "baseline%d" % i))
    home = make_outside_runtime(work, stamp_program)
    plans = measurements(installers, baselines, home, make_installed_runtime(work), tmpdir, one_core, (jlink,))
    samples = interleaved(plans, args.runs)
    for name, plan in plans.items():
        report(name, installers[name], plan, samples[name])


def scaling(args, build, launcher, work, stamp_program, tmpdir):
    """Time against payload size and file count, then memory with 430 MB."""
    runtime = make_jlink_runtime(work)
    target = os.path.join(tmpdir, "..", "extracted")
    installers = {}
    for mb in (10, 50, 90, 130, 170, 430):
        payload = add_big_files(make_payload(build, work, "payload-%dmb" % mb, stamp_program), mb, runtime)
        installers[(mb, 0)] = make_installer(launcher, payload, os.path.join(work, "installer-%dmb" % mb))
    for count in (1000, 10000, 25000, 50000):
        payload = add_small_files(make_payload(build, work, "payload-%d" % count, stamp_program), count)
        installers[(0, count)] = make_installer(launcher, payload, os.path.join(work, "installer-%d" % count))
    plans = {key: [("setup", lambda i=installer: run_launcher(i, tmpdir, [], [])),
                   (BSDTAR, lambda i=installer: run_extractor(["bsdtar", "-xf", i, "-C", target], target))]
             for key, installer in installers.items() if key != (430, 0)}
    samples = interleaved(plans, args.runs)
    # The cost of each added unit: the time beyond the smallest payload of
    # its kind, over the units beyond it.
    print("\n%-16s %10s %10s %8s %20s" % ("payload", "setup", "bsdtar", "ratio", "setup per added unit"))
    first = {}
    for (mb, count), by in samples.items():
        setup = statistics.median(t for t, _, _ in by["setup"])
        bsdtar = statistics.median(t for t, _, _ in by[BSDTAR])
        units, t0 = first.setdefault(bool(mb), (mb or count, setup))
        slope = (setup - t0) / ((mb or count) - units) if (mb or count) != units else 0
        what, unit = ("+%d MB" % mb, "%.3f ms/MB" % slope) if mb else (
            "+%d files" % count, "%.2f ms/1000" % (slope * 1000))
        print("%-16s %7.1f ms %7.1f ms %8.2f %20s" % (what, setup, bsdtar, setup / bsdtar, unit))
    memory = [run_launcher(installers[(430, 0)], tmpdir, [], []) for _ in range(args.runs)]
    print("\n+430 MB: setup median %.1f ms, RssAnon at most %.2f MiB, VmHWM at most %.2f MiB"
          % (statistics.median(t for t, _, _ in memory), max(a for _, _, a in memory) / 1024,
             max(m for _, m, _ in memory) / 1024))


def bench_parser(runs):
    """The options of every benchmark here: the build, the launcher, the
    rounds and the work directory."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--launcher", help="the setup binary (default: the build's)")
    parser.add_argument("--runs", type=int, default=runs)
    parser.add_argument("--work", help="work directory, kept for later runs (default: a fresh one, removed)")
    return parser


@contextlib.contextmanager
def bench_work(args, prefix):
    """(work directory, build, launcher) of the options: the --work
    directory, or a fresh one under /var/tmp removed at the end."""
    work = args.work or tempfile.mkdtemp(prefix=prefix, dir="/var/tmp")
    os.makedirs(work, exist_ok=True)
    try:
        build = os.path.abspath(args.build)
        yield work, build, os.path.abspath(args.launcher or os.path.join(build, "setup"))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = bench_parser(runs=9)
    parser.add_argument("--baseline", help="another setup binary measured beside it")
    parser.add_argument("--scaling", action="store_true", help="time against size and file count, and memory")
    args = parser.parse_args()
    with bench_work(args, "bench-") as (work, build, launcher):
        stamp_program = os.path.join(work, "java-stamp")
        subprocess.run(["cc", "-O2", "-o", stamp_program, os.path.join(HERE, "java_stamp.c")], check=True)
        tmpdir = os.path.join(work, "tmp")
        shutil.rmtree(tmpdir, ignore_errors=True)
        os.mkdir(tmpdir, 0o700)
        if args.scaling:
            scaling(args, build, launcher, work, stamp_program, tmpdir)
        else:
            whole_runs(args, build, launcher, work, stamp_program, tmpdir,
                       ["taskset", "-c", str(min(os.sched_getaffinity(0)))])


if __name__ == "__main__":
    main()
