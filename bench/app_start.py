#!/usr/bin/env python3
"""Benchmark of an application's start, by hand:

    python3 bench/app_start.py [--build build] [--jdk JDK17] [--runs 15] [--work DIR]

The sample payload with a jlink runtime (java.base alone) in place of its
payload runtime and a main class that prints a line and ends, made into an
application (--application) and, from the same payload, into an installer
with a version range and no grace period. Every sample is the wall time of
one whole run, from the fork to the end of java. In one interleaved run
(every round takes each measurement once, in turn):

  (a) a second start of the application: its tree in the cache already;
  (b) the cached tree's own java started directly with the same class path
      and main class: what the launcher adds to (a) is the difference;
  (c) a first start: the cache removed before each, so the run extracts;
  (d) the installer, which extracts into a work directory and deletes it.

Reported: medians, ranges, and the ratios "second start / own java" (a/b)
and "first start / installer" (c/d).
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

from whole_run import bench_parser, bench_work

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "mkinstaller.py")
MAIN = "BenchMain"
MAIN_SOURCE = """public class BenchMain {
    public static void main(String[] args) { System.out.println("started"); }
}
"""
DEFAULT_JDK = "/usr/lib/jvm/java-17-openjdk-amd64"


def make_payload(build, work, jdk):
    """The sample payload, its runtime a jlink image of java.base, with the
    main class at its root."""
    payload = os.path.join(work, "payload")
    if os.path.isdir(payload):
        return payload
    shutil.copytree(os.path.join(build, "sample", "payload"), payload, symlinks=True)
    jre = os.path.join(payload, "package", "jre")
    shutil.rmtree(jre)
    subprocess.run([os.path.join(jdk, "bin", "jlink"), "--add-modules", "java.base", "--output", jre],
                   check=True)
    source = os.path.join(work, MAIN + ".java")
    with open(source, "w") as f:
        f.write(MAIN_SOURCE)
    subprocess.run([os.path.join(jdk, "bin", "javac"), "--release", "11", "-d", payload, source],
                   check=True)
    return payload


def make_file(launcher, payload, output, *settings):
    subprocess.run([sys.executable, TOOL, "--launcher", launcher, "--payload", payload,
                    "--output", output, "--java-min-version", "11", "--main-class", MAIN,
                    "--class-path=", *settings], check=True, stdout=subprocess.DEVNULL)
    return output


def timed(argv, env):
    """Milliseconds of one whole run of argv, which must succeed and show
    the main class's line (an installer's progress lines around it)."""
    start = time.monotonic()
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = (time.monotonic() - start) * 1000
    if result.returncode != 0 or b"started\n" not in result.stdout:
        raise SystemExit("%s failed (%d): %s" % (argv[0], result.returncode, result.stderr.decode()))
    return elapsed


def cached_tree(cache):
    """The application's one tree in the cache."""
    apps = os.path.join(cache, "setup-apps")
    (app,) = os.listdir(apps)
    trees = [t for t in os.listdir(os.path.join(apps, app)) if not t.startswith(".")]
    (tree,) = trees
    return os.path.join(apps, app, tree)


def measurements(app, installer, work, env):
    """(label, function giving one sample), in a fixed order."""
    cache = env["XDG_CACHE_HOME"]
    tmpdir = os.path.join(work, "tmp")
    os.makedirs(tmpdir, 0o700, exist_ok=True)
    timed([app], env)
    tree = cached_tree(cache)
    own_java = [os.path.join(tree, "package", "jre", "bin", "java"), "-Djava.class.path=" + tree, MAIN]

    def first_start():
        shutil.rmtree(cache)
        return timed([app], env)

    return [
        ("(a) second start", lambda: timed([app], env)),
        ("(b) the tree's own java", lambda: timed(own_java, env)),
        ("(c) first start", first_start),
        ("(d) installer", lambda: timed([installer, "-console", "-tmpdir", tmpdir], env)),
    ]


def main():
    parser = bench_parser(runs=15)
    parser.add_argument("--jdk", default=DEFAULT_JDK, help="the JDK whose jlink and javac are used")
    args = parser.parse_args()
    with bench_work(args, "bench-app-") as (work, build, launcher):
        payload = make_payload(build, work, args.jdk)
        app = make_file(launcher, payload, os.path.join(work, "app"), "--application")
        installer = make_file(launcher, payload, os.path.join(work, "installer"), "--grace-seconds", "0")
        env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "JAVA_HOME", "DISPLAY")}
        env.update(LANG="C", XDG_CACHE_HOME=os.path.join(work, "cache"))
        plan = measurements(app, installer, work, env)
        samples = {label: [] for label, _ in plan}
        print("%d rounds; each round takes every measurement once, in turn" % args.runs)
        for _, measure in plan:  # warms the page cache
            measure()
        for _ in range(args.runs):
            for label, measure in plan:
                samples[label].append(measure())
        medians = {}
        for label, _ in plan:
            times = samples[label]
            medians[label[:3]] = statistics.median(times)
            print("  %-26s median %7.1f ms (%7.1f to %7.1f)"
                  % (label, medians[label[:3]], min(times), max(times)))
        print("  second start / own java   %5.2f" % (medians["(a)"] / medians["(b)"]))
        print("  first start / installer   %5.2f" % (medians["(c)"] / medians["(d)"]))


if __name__ == "__main__":
    main()
