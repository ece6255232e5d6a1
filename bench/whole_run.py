#!/usr/bin/env python3
"""Benchmark of a whole launcher run, by hand:

    python3 bench/whole_run.py [--build build] [--runs 5]

Makes a copy of the sample installer whose payload runtime's bin/java is a
small program that records when the launcher executed it and the launcher's
peak memory (VmHWM of its parent) so far, then ends.  Each run is ended with
SIGTERM once that record exists, so the 10-second grace period is not
counted.  Measured: time from the start of the launcher to the exec of java,
with the payload runtime (the default) and with -javahome naming a runtime
outside the payload; then `unzip` of the same installer into the same file
system, with its time and peak memory from GNU time (package time).
"""

import argparse
import os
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


def make_bench_installer(build, launcher, work):
    payload = os.path.join(work, "payload")
    shutil.copytree(os.path.join(build, "sample", "payload"), payload, symlinks=True)
    stamp_program = os.path.join(work, "java-stamp")
    subprocess.run(["cc", "-O2", "-o", stamp_program, os.path.join(HERE, "java_stamp.c")], check=True)
    shutil.copy(stamp_program, os.path.join(payload, "package", "jre", "bin", "java"))
    home = os.path.join(work, "outside-jre")
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "lib", "amd64"))
    open(os.path.join(home, "lib", "amd64", "libjava.so"), "w").close()
    shutil.copy(stamp_program, os.path.join(home, "bin", "java"))
    installer = os.path.join(work, "bench-installer")
    subprocess.run([sys.executable, TOOL, "--launcher", launcher,
                    "--payload", payload, "--output", installer], check=True, stdout=subprocess.DEVNULL)
    return installer, home


def remove_lock_file(installer):
    """A launcher ended by a signal leaves its lock file in /var/tmp."""
    info = os.stat(installer)
    suffix = ".%d.%d.%d" % (info.st_dev, info.st_ino, os.geteuid())
    for name in os.listdir("/var/tmp"):
        if name.endswith(suffix):
            os.unlink(os.path.join("/var/tmp", name))


def run_launcher(installer, tmpdir, extra):
    stamp = os.path.join(tmpdir, "..", "stamp")
    if os.path.exists(stamp):
        os.unlink(stamp)
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "JAVA_HOME", "DISPLAY")}
    env.update(BENCH_STAMP=stamp, LANG="C")
    start = time.time_ns()
    proc = subprocess.Popen([installer, "-silent", "/dev/null", "-tmpdir", tmpdir] + extra,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not (os.path.exists(stamp) and os.path.getsize(stamp) > 0):
        if time.monotonic() > deadline or proc.poll() is not None:
            proc.kill()
            raise SystemExit("the launcher did not start java (status %s)" % proc.poll())
        time.sleep(0.002)
    time.sleep(0.01)
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    remove_lock_file(installer)
    with open(stamp) as f:
        fields = dict(line.split(":", 1) for line in f.read().splitlines())
    if os.listdir(tmpdir):
        raise SystemExit("the work directory was left behind in " + tmpdir)
    return (int(fields["exec"]) - start) / 1e6, int(fields["VmHWM"].split()[0])


def run_unzip(installer, tmpdir):
    # GNU time forks unzip from a small process: ru_maxrss carries the high
    # mark of the process before exec, which from Python would be Python's.
    target = os.path.join(tmpdir, "unzipped")
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "unzip", "-qq", "-o", installer,
                             "-d", target], capture_output=True, text=True)
    elapsed = (time.monotonic() - start) * 1000
    if result.returncode not in (0, 1):  # 1: a warning about the launcher in front
        raise SystemExit("unzip failed: " + result.stderr)
    kbytes = int(result.stderr.strip().splitlines()[-1])
    shutil.rmtree(target)
    return elapsed, kbytes


def report(label, samples):
    times = [t for t, _ in samples]
    print("%-40s median %7.1f ms  (min %7.1f, max %7.1f)  peak RSS %6d KiB"
          % (label, statistics.median(times), min(times), max(times), max(m for _, m in samples)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--launcher", help="the setup binary (default: the build's)")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="bench-", dir="/var/tmp")
    try:
        build = os.path.abspath(args.build)
        launcher = os.path.abspath(args.launcher or os.path.join(build, "setup"))
        installer, home = make_bench_installer(build, launcher, work)
        tmpdir = os.path.join(work, "tmp")
        os.mkdir(tmpdir, 0o700)
        with zipfile.ZipFile(installer) as zf:
            infos = zf.infolist()
        print("installer %d bytes, %d entries, %d bytes uncompressed, %d runs each"
              % (os.path.getsize(installer), len(infos), sum(i.file_size for i in infos), args.runs))
        run_launcher(installer, tmpdir, [])  # warms the page cache
        report("launcher, payload runtime (default)",
               [run_launcher(installer, tmpdir, []) for _ in range(args.runs)])
        report("launcher, -javahome outside the payload",
               [run_launcher(installer, tmpdir, ["-javahome", home]) for _ in range(args.runs)])
        report("unzip -qq of the same installer", [run_unzip(installer, tmpdir) for _ in range(args.runs)])
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
