#!/usr/bin/env python3
"""Builds the product in hello/ against this project and runs its installer
on the real JVM.

    test_product.py subdirectory|package|nocompiler|application|swing Ninja|Make

subdirectory: the product adds this source tree with add_subdirectory.
package: this build is installed with cmake --install into a prefix of the
test's own, and the product says find_package(setup CONFIG REQUIRED).
nocompiler: the same package, and the product of nocompiler/, whose project
enables no language (the compilers named in CC and CXX do not exist): its own
main class in its own jar, Java options, title, a Spanish text, arguments
after "--" passed on, and a program that stays executable beside a data file
that does not; built again in another tree, under another time zone and
umask, it makes the same installer.
application: the same package, and the console application of console/ in
application mode with a jlink runtime, run twice: the second start must use
the tree the first extracted, and the application's output, input and
status pass through.
swing: the same package, and the window application of swing/ in
application mode with a jlink runtime, run twice on a private X server: its
frame must appear by its title, its output and status pass through, the
second start must use the tree the first extracted, and the time that start
took to show its window is printed. Without Xvfb, xdotool or a JDK with
java.desktop it is skipped (status 77).
Every way the build must not print the installer's profile, a second build
must do nothing, a changed main class must make a new installer, the
installer must carry the product's profile and run the product's class."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ["SETUP_SOURCE_DIR"]
BUILD = os.environ["SETUP_BUILD_DIR"]
JDK = os.environ["PRODUCT_JDK"]
GENERATORS = {"Ninja": "Ninja", "Make": "Unix Makefiles"}
HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(SOURCE, "tools", "mkinstaller.py")
# Each way's product: its directory here, its installer's name, and the
# source a test changes; products that compile nothing run without compilers.
PRODUCTS = {
    "nocompiler": ("nocompiler", "acme-installer", os.path.join("src", "com", "acme", "setup", "Main.java")),
    "application": ("console", "console-app", os.path.join("src", "com", "acme", "console", "Main.java")),
    "swing": ("swing", "swing-app", os.path.join("src", "com", "acme", "swing", "Main.java")),
}
HELLO = ("hello", "hello-installer", "quorvel.java")
SKIPPED = 77


def Run(argv, **kw):
    result = subprocess.run(argv, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(argv), result.returncode,
                                            result.stdout, result.stderr))
    return result.stdout


def Fail(why):
    sys.exit("FAIL: " + why)


def RunProduct(installer, tmp, check):
    """Runs the product of nocompiler/ under Spanish, with arguments after
    "--", and checks what its installer was given."""
    for line in ("title: Acme Setup", "com.acme.setup.Main", "-Xmx64m -Dacme.channel=stable"):
        if line not in check:
            Fail("the profile lacks %r:\n%s" % (line, check))
    run = subprocess.run([installer, "-console", "-tmpdir", tmp, "--", "-x", "", "dos palabras"],
                         capture_output=True, text=True, timeout=120,
                         env={"PATH": "/usr/bin:/bin", "LANG": "es_ES.UTF-8", "JAVA_HOME": JDK})
    expected = ["Comprobando la Java de Acme...", "args=-nodisplay|-x||dos palabras",
                "channel=stable", "installer=" + installer, "bin/tool=rwxr-xr-x",
                "share/notes.txt=rw-r--r--"]
    lines = run.stdout.splitlines()
    if run.returncode != 7 or any(line not in lines for line in expected):
        Fail("the installer ended with %d, expected lines %s:\n%s%s"
             % (run.returncode, expected, run.stdout, run.stderr))
    return run


def RunApplication(installer, top):
    """Runs the application of console/ twice from a directory of its own,
    with its cache in the test's tree, and checks that the second start did
    not extract (its tree's inode and time unchanged)."""
    here = os.path.join(top, "here")
    os.mkdir(here)
    env = {"PATH": "/usr/bin:/bin", "LANG": "C", "XDG_CACHE_HOME": os.path.join(top, "cache")}
    trees = []
    for _ in range(2):
        run = subprocess.run([installer, "-console", "two words"], input="typed\n", cwd=here,
                             capture_output=True, text=True, env=env, timeout=120)
        lines = run.stdout.splitlines()
        expected = ["args=-console|two words", "cwd=" + here, "stdin=typed"]
        if (run.returncode != 5 or run.stderr != "console error line\n" or not lines
                or not lines[0].startswith("console on Java 17")
                or any(line not in lines for line in expected)):
            Fail("the application ended with %d, expected lines %s:\n%s%s"
                 % (run.returncode, expected, run.stdout, run.stderr))
        tree = next(line[len("home="):] for line in lines if line.startswith("home="))
        info = os.stat(tree)
        trees.append((tree, info.st_ino, info.st_mtime_ns))
    if trees[0] != trees[1]:
        Fail("the second start extracted again: %s" % trees)
    return run


def RunSwing(installer, top):
    """Runs the application of swing/ twice on a private X server, from a
    directory of its own with its cache in the test's tree; each time, once
    its frame is seen by its title, the file it waits for ends it. The second
    start must not extract; the time it took to show its window is printed."""
    sys.path[:0] = [os.path.join(SOURCE, "tests", "launch"), os.path.join(SOURCE, "tests", "window")]
    from xserver import XServer
    here, done = os.path.join(top, "here"), os.path.join(top, "done")
    os.mkdir(here)
    server = XServer()
    trees, shown = [], []
    try:
        env = {"PATH": "/usr/bin:/bin", "LANG": "C", "DISPLAY": server.name,
               "XDG_CACHE_HOME": os.path.join(top, "cache")}
        for _ in range(2):
            started = time.monotonic()
            app = subprocess.Popen([installer, done], cwd=here, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                lines = []
                while not lines or lines[-1] not in ("window shown", ""):
                    lines.append(app.stdout.readline().rstrip("\n"))
                shown.append(time.monotonic() - started)
                window = server.wait_for_window("Acme Swing", by="--name")
                open(done, "w").close()
                out, err = app.communicate(timeout=60)
            finally:
                if app.poll() is None:
                    app.kill()
                    app.wait()
            lines += out.splitlines()
            if (not window or app.returncode != 0 or err or not lines[0].startswith("swing on Java 17")
                    or "window shown" not in lines):
                Fail("the application ended with %d, its window %s:\n%s\n%s"
                     % (app.returncode, "seen" if window else "not seen", "\n".join(lines), err))
            os.unlink(done)
            tree = next(line[len("home="):] for line in lines if line.startswith("home="))
            info = os.stat(tree)
            trees.append((tree, info.st_ino, info.st_mtime_ns))
    finally:
        server.close()
    if trees[0] != trees[1]:
        Fail("the second start extracted again: %s" % trees)
    print("second start: window shown after %.3f s (first start %.3f s)" % (shown[1], shown[0]))
    return subprocess.CompletedProcess(app.args, app.returncode, "\n".join(lines) + "\n", err)


def Unavailable(way):
    """What this machine lacks for the way, or an empty list."""
    if way != "swing":
        return []
    missing = [tool for tool in ("Xvfb", "xdotool") if not shutil.which(tool)]
    if not os.path.exists(os.path.join(JDK, "jmods", "java.desktop.jmod")):
        missing.append("JDK with java.desktop")
    return missing


def BuildElsewhere(configure, build, env):
    """The product configured and built again in a build tree beside build,
    under another time zone and umask; returns its installer's bytes."""
    other = build + "-elsewhere"
    env = dict(env, TZ="Asia/Tokyo")
    Run([other if arg == build else arg for arg in configure], env=env, umask=0o077)
    Run(["cmake", "--build", other], env=env, umask=0o077)
    with open(os.path.join(other, "acme-installer.bin"), "rb") as f:
        return f.read()


def Main(way, generator):
    missing = Unavailable(way)
    if missing:
        print("skipped: no " + ", ".join(missing))
        sys.exit(SKIPPED)
    top = tempfile.mkdtemp(prefix="product-")
    try:
        product = os.path.join(top, "product")
        env = dict(os.environ, JAVA_HOME=JDK)
        folder, name, source = PRODUCTS.get(way, HELLO)
        shutil.copytree(os.path.join(HERE, folder), product)
        if way in PRODUCTS:
            env.update(CC="/nonexistent/cc", CXX="/nonexistent/c++")
        build = os.path.join(top, "build")
        configure = ["cmake", "-S", product, "-B", build, "-G", GENERATORS[generator]]
        if way == "subdirectory":
            configure.append("-DSETUP_SOURCE_DIR=" + SOURCE)
        else:
            prefix = os.path.join(top, "prefix")
            Run(["cmake", "--install", BUILD, "--prefix", prefix])
            configure.append("-DCMAKE_PREFIX_PATH=" + prefix)
        configured = Run(configure, env=env)
        if way in PRODUCTS and "compiler" in configured:
            Fail("the configuration looked for a compiler:\n" + configured)
        built = Run(["cmake", "--build", build, "-j4"], env=env)
        if "profile: " in built or "download address: " in built:
            Fail("the build printed the installer's profile:\n" + built)
        installer = os.path.join(build, name + ".bin")
        made = os.stat(installer).st_mtime_ns
        if way == "nocompiler":
            with open(installer, "rb") as f:
                if f.read() != BuildElsewhere(configure, build, env):
                    Fail("two builds made two installers")

        again = Run(["cmake", "--build", build], env=env)
        if os.stat(installer).st_mtime_ns != made or "Making" in again or "Linking" in again:
            Fail("a second build with nothing changed did work:\n" + again)

        with open(os.path.join(product, source), "a") as f:
            f.write("// changed\n")
        Run(["cmake", "--build", build], env=env)
        if os.stat(installer).st_mtime_ns == made:
            Fail("a changed main class made no new installer")

        check = Run([sys.executable, TOOL, "--check", installer])
        profile = ("profile: Java 11 and later, application" if way in ("application", "swing")
                   else "profile: Java 11 and later, installer, 0 s grace")
        if profile not in check:
            Fail("the installer does not carry the product's profile:\n" + check)

        tmp = os.path.join(top, "tmp")
        os.mkdir(tmp, 0o700)
        if way == "nocompiler":
            run = RunProduct(installer, tmp, check)
        elif way == "application":
            run = RunApplication(installer, top)
        elif way == "swing":
            run = RunSwing(installer, top)
        else:
            run = subprocess.run([installer, "-console", "-tmpdir", tmp], capture_output=True,
                                 text=True, env={"PATH": "/usr/bin:/bin", "LANG": "C",
                                                 "JAVA_HOME": JDK}, timeout=120)
            if run.returncode != 7 or "hello from the product on Java" not in run.stdout:
                Fail("the installer ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
        if os.listdir(tmp):
            Fail("left in the temporary directory: %s" % os.listdir(tmp))
        print("ok: %s with %s; installer %s" % (way, generator, run.stdout.splitlines()[-2]))
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    Main(*sys.argv[1:])
