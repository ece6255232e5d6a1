#!/usr/bin/env python3
"""End-to-end runs of the sample installer: the real launcher, its payload,
the payload runtime (or a named one) and the sample Java installer.

Every run sits through the launcher's 10-second grace period, so each case
is its own ctest test and they run in parallel.  Each case works in its own
temporary directory with its own copy of the installer (the single-instance
lock is per executable file) and its own -tmpdir.
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

INSTALLER = os.environ.get("SAMPLE_INSTALLER", "")
JDK_HOME = os.environ["SETUP_JDK_HOME"]
# For installers made here: the payload, the tool and three launchers (the
# sample's, from 11 on; one from 11 to 16; the default build's).
PAYLOAD = os.environ.get("SAMPLE_PAYLOAD", "")
MKINSTALLER = os.environ.get("MKINSTALLER", "")
SAMPLE_LAUNCHER = os.environ.get("SAMPLE_LAUNCHER", "")
RANGE_LAUNCHER = os.environ.get("RANGE_LAUNCHER", "")
DEFAULT_LAUNCHER = os.environ.get("DEFAULT_LAUNCHER", "")

sys.path.insert(0, os.path.dirname(MKINSTALLER))
from setupkit import release_version  # noqa: E402  the tool's reading of a release file
WIZARD_ID = "quorvel-sample-1.0-7f3a9c21"
RECORD = ".quorvel-sample"
RUN_TIMEOUT = 120
EUC_NAME = "インストーラ".encode("euc_jp")


# The main class of test_own_main_class_in_a_package_in_its_own_jar.
ACME_SOURCE = (
    "package com.acme.setup;\n"
    "public class Main {\n"
    "  public static void main(String[] args) {\n"
    "    for (String key : new String[] {\"setup.installer\", \"setup.cwd\", "
    "\"acme.mode\", \"java.class.path\"})\n"
    "      System.out.println(key + \"=\" + System.getProperty(key));\n"
    "    java.io.File answers = new java.io.File(args[args.length - 1]);\n"
    "    System.out.println(\"here=\" + answers.isFile() + \" there=\" + new "
    "java.io.File(System.getProperty(\"setup.cwd\"), answers.getPath()).isFile());\n"
    "    System.out.println(\"class=\" + Main.class.getName() + \" from \" + "
    "Main.class.getProtectionDomain().getCodeSource().getLocation().getPath());\n"
    "    System.out.println(\"maxMemory=\" + Runtime.getRuntime().maxMemory());\n"
    "    System.exit(4);\n"
    "  }\n"
    "}\n")

# An installer whose shutdown hook, two seconds after a signal, writes into
# its work directory and then notes that it could in the file hook.record.
HOOK_SOURCE = (
    "package com.acme.setup;\n"
    "import java.nio.file.*;\n"
    "public class Hook {\n"
    "  public static void main(String[] args) throws Exception {\n"
    "    Path work = Paths.get(System.getProperty(\"java.io.tmpdir\"));\n"
    "    Path record = Paths.get(System.getProperty(\"hook.record\"));\n"
    "    Runtime.getRuntime().addShutdownHook(new Thread(() -> {\n"
    "      try {\n"
    "        Thread.sleep(2000);\n"
    "        Files.write(work.resolve(\"late\"), \"late\\n\".getBytes());\n"
    "        Files.write(record, \"written into the work directory\\n\".getBytes());\n"
    "      } catch (Exception e) {\n"
    "        try { Files.write(record, (e + \"\\n\").getBytes()); } catch (Exception f) {}\n"
    "      }\n"
    "    }));\n"
    "    System.out.println(\"ready\");\n"
    "    Thread.sleep(Long.MAX_VALUE);\n"
    "  }\n"
    "}\n")


def read_properties(path):
    """A java.util.Properties file as a dict (the subset Properties.store writes)."""
    result = {}
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            if not raw or raw[0] in "#!":
                continue
            key, value, i = "", None, 0
            text = []
            while i < len(raw):
                c = raw[i]
                if c == "\\" and i + 1 < len(raw):
                    i += 1
                    c = raw[i]
                    if c == "u":
                        text.append(chr(int(raw[i + 1:i + 5], 16)))
                        i += 5
                        continue
                    text.append({"t": "\t", "n": "\n", "r": "\r", "f": "\f"}.get(c, c))
                elif c == "=" and value is None:
                    key, text, value = "".join(text), [], ""
                else:
                    text.append(c)
                i += 1
            result[key] = "".join(text)
    return result


def compile_jar(sources, jar):
    """The Java sources compiled for Java 11 into the jar (its directory
    made), through a classes directory beside it."""
    classes = jar + ".classes"
    os.makedirs(os.path.dirname(jar), exist_ok=True)
    subprocess.run([os.path.join(JDK_HOME, "bin", "javac"), "--release", "11", "-d", classes]
                   + sources, check=True)
    subprocess.run([os.path.join(JDK_HOME, "bin", "jar"), "--create", "--file", jar, "-C", classes,
                    "."], check=True)
    shutil.rmtree(classes)


def write_state(path, **answers):
    with open(path, "w", encoding="latin-1") as f:
        for key, value in answers.items():
            f.write("%s=%s\n" % (key, value))


def children(pid):
    """The pids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def version_key(text):
    """A Java version text as numbers to compare ("17.0.21.1" before "25.0.3")."""
    return [int(part) for part in re.findall(r"[0-9]+", text)]


def installed_jdks():
    """The development kits installed under /usr/lib/jvm (each once), the
    tests' own first."""
    found = [JDK_HOME]
    root = "/usr/lib/jvm"
    for name in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        home = os.path.join(root, name)
        if (not os.path.islink(home) and os.access(os.path.join(home, "bin", "java"), os.X_OK)
                and release_version(home) and os.path.realpath(home) != os.path.realpath(JDK_HOME)):
            found.append(home)
    return found


def wait_for(predicate, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


@unittest.skipUnless(os.path.isfile(INSTALLER), "SAMPLE_INSTALLER names no installer")
class SampleInstallerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.bin = os.path.join(self.dir, "bin")
        self.tmp = os.path.join(self.dir, "tmp")
        self.target = os.path.join(self.dir, "installed")
        os.makedirs(self.bin)
        os.mkdir(self.tmp, 0o700)
        self.installer = os.path.join(self.bin, "sample-installer")
        shutil.copy(INSTALLER, self.installer)
        self.state = os.path.join(self.dir, "answers.state")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("TMPDIR", "JAVA_HOME", "LD_LIBRARY_PATH", "DISPLAY")
                    and not k.startswith("LC_")}
        self.env["LANG"] = "C"
        self.out = os.path.join(self.dir, "stdout")
        self.err = os.path.join(self.dir, "stderr")
        self.procs = []
        self.addCleanup(self.kill_leftovers)

    def kill_leftovers(self):
        for proc in self.procs:
            for pid in children(proc.pid) + [proc.pid]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            proc.wait()

    def start(self, *args, installer=None, tmpdir=None, cwd=None):
        """Starts the launcher with -tmpdir and args (which may end with "--" and
        the installer's own); stdout and stderr go to files."""
        argv = [installer or self.installer, "-tmpdir", tmpdir or self.tmp] + list(args)
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                    env=self.env, cwd=cwd or self.dir)
        self.procs.append(proc)
        return proc

    def finish(self, proc, answers=None):
        if answers is not None:
            proc.stdin.write(answers.encode())
        proc.stdin.close()
        return proc.wait(RUN_TIMEOUT)

    def output(self):
        with open(self.out, "rb") as f:
            out = f.read()
        with open(self.err, "rb") as f:
            return out, f.read()

    def run_installer(self, *args, answers=None, **kwargs):
        status = self.finish(self.start(*args, **kwargs), answers)
        return status, self.output()

    def assert_status(self, status, expected, output):
        self.assertEqual(status, expected, "stdout:\n%s\nstderr:\n%s" % output)

    def installer_without_runtime(self, launcher, *settings, name="no-runtime-installer"):
        """An installer of the sample payload without package/jre, with the
        given launcher in front and the tool's settings."""
        payload = os.path.join(self.dir, "payload")
        if not os.path.isdir(payload):
            shutil.copytree(PAYLOAD, payload, ignore=lambda d, names: ["jre"] if
                            os.path.basename(d) == "package" else [])
        installer = os.path.join(self.dir, "bin", name)
        subprocess.run(["python3", MKINSTALLER, "--launcher", launcher, "--payload", payload,
                        "--output", installer, *settings], check=True, stdout=subprocess.DEVNULL)
        return installer

    def own_installer(self, main_class, source, jar, *options):
        """An installer of its own: main_class compiled from source (Java)
        into the jar lib/<jar> of a payload without a runtime, behind the
        sample's launcher with no grace period, the tool given options."""
        path = os.path.join(self.dir, "src", *main_class.split(".")) + ".java"
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(source)
        payload = os.path.join(self.dir, "own-payload")
        compile_jar([path], os.path.join(payload, "lib", jar))
        installer = os.path.join(self.bin, "own-installer")
        subprocess.run(["python3", MKINSTALLER, "--launcher", SAMPLE_LAUNCHER, "--payload", payload,
                        "--output", installer, "--main-class", main_class,
                        "--class-path", "lib/" + jar, "--grace-seconds", "0", *options],
                       check=True, stdout=subprocess.DEVNULL)
        return installer

    def run_on_every_jdk(self, how):
        """Runs the sample installer without a payload runtime on each
        installed kit, handed over by how(home) -> (arguments, environment)."""
        installer = self.installer_without_runtime(SAMPLE_LAUNCHER)
        for home in installed_jdks():
            with self.subTest(home):
                shutil.rmtree(self.target, ignore_errors=True)
                args, env = how(home)
                write_state(self.state, installDir=self.target, acceptLicense="yes")
                saved = self.env
                self.env = dict(self.env, **env)
                try:
                    status, output = self.run_installer("-silent", self.state, *args,
                                                        installer=installer)
                finally:
                    self.env = saved
                self.assert_status(status, 0, output)
                record = self.record()
                self.assertEqual(os.path.realpath(record["java.home"]), os.path.realpath(home))
                self.assertEqual(record["java.version"], release_version(home))
                self.assert_tmp_empty()

    def record(self):
        return read_properties(os.path.join(self.target, RECORD))

    def assert_installed(self, components):
        hello = os.path.join(self.target, "bin", "quorvel-hello")
        self.assertEqual(os.path.isfile(hello), "core" in components)
        if "core" in components:
            self.assertTrue(os.stat(hello).st_mode & stat.S_IXUSR)
            self.assertIn(b"Hello from the quorvel sample product.",
                          subprocess.run([hello], capture_output=True).stdout)
        self.assertEqual(os.path.isfile(os.path.join(self.target, "README.txt")),
                         "docs" in components)
        self.assertEqual(self.record()["components"], ",".join(components))

    def assert_tmp_empty(self, tmpdir=None):
        """The work directory, made in the temporary directory, is gone."""
        self.assertEqual(os.listdir(tmpdir or self.tmp), [])

    def wait_for_prompt(self, proc):
        wait_for(lambda: b"Accept the license" in self.output()[0], "the first question")
        return wait_for(lambda: [c for c in children(proc.pid)
                                if os.path.basename(command_line(c)[0]) == b"java"], "java")[0]

    def test_console_dialogue_on_the_terminal(self):
        status, output = self.run_installer("-console", answers="yes\n%s\ncore\n" % self.target)
        self.assert_status(status, 0, output)
        self.assertIn(b"Install directory", output[0])
        self.assertIn(("Installed core into %s" % self.target).encode(), output[0])
        self.assert_installed(["core"])
        record = self.record()
        self.assertEqual(record["arguments"], "-nodisplay")
        self.assertEqual(record["java.awt.headless"], "true")
        self.assert_tmp_empty()

    def test_silent_from_state_file(self):
        write_state(self.state, installDir=self.target, acceptLicense="yes", components="core,docs")
        self.env["LD_LIBRARY_PATH"] = "/opt/elsewhere/lib"
        status, output = self.run_installer("-silent", self.state)
        self.assert_status(status, 0, output)
        self.assert_installed(["core", "docs"])
        record = self.record()
        work = record["java.io.tmpdir"]
        self.assertEqual(os.path.dirname(work.rstrip("/")), self.tmp)
        self.assertEqual(record["arguments"], "-nodisplay -noconsole -state " + self.state)
        self.assertEqual(record["java.home"], work + "/package/jre")
        self.assertEqual(record["java.class.path"], "%s:%s/package/PackageFormat.jar" % (work, work))
        self.assertEqual(record["temp.dir"], self.tmp)
        self.assertEqual(record["user.dir"], work)
        self.assertEqual(record["env.LD_LIBRARY_PATH"], work + "/package:/opt/elsewhere/lib")
        self.assertEqual(record["native.library"], work + "/package/libquorvelnative.so")
        self.assertEqual(record["native.platform"], "Linux x86_64")
        self.assertFalse(os.path.exists(work))
        self.assert_tmp_empty()

    def test_installer_without_the_launchers_copy(self):
        # A product that makes no uninstaller leaves the launcher's copy out.
        kept = self.installer_without_runtime(SAMPLE_LAUNCHER)
        omitted = self.installer_without_runtime(SAMPLE_LAUNCHER, "--omit-launcher-entry",
                                                 name="no-copy-installer")
        with zipfile.ZipFile(kept) as zf:
            self.assertIn("setup", zf.namelist())
        with zipfile.ZipFile(omitted) as zf:
            self.assertNotIn("setup", zf.namelist())
        self.assertLess(os.path.getsize(omitted), os.path.getsize(kept))
        write_state(self.state, installDir=self.target, acceptLicense="yes", components="core")
        status, output = self.run_installer("-silent", self.state, "-javahome", JDK_HOME,
                                            installer=omitted)
        self.assert_status(status, 0, output)
        self.assert_installed(["core"])
        self.assert_tmp_empty()

    def test_save_state_writes_the_answers_used(self):
        saved = os.path.join(self.dir, "saved.state")
        status, output = self.run_installer("-console", "-savestate", saved,
                                  answers="yes\n%s\n\n" % self.target)
        self.assert_status(status, 0, output)
        self.assert_installed(["core", "docs"])
        self.assertEqual(self.record()["arguments"], "-nodisplay -saveState " + saved)
        self.assertEqual(read_properties(saved), {
            "installDir": self.target, "acceptLicense": "yes", "components": "core,docs",
            "upgrade": "false"})
        self.assert_tmp_empty()

    def test_id_prints_the_wizard_id(self):
        write_state(self.state, installDir=self.target, acceptLicense="yes")
        status, output = self.run_installer("-silent", self.state, "-id")
        self.assert_status(status, 0, output)
        self.assertIn(("WizardID=%s\n" % WIZARD_ID).encode(), output[0])
        self.assertFalse(os.path.exists(self.target))
        self.assert_tmp_empty()

    def test_upgrade_script_runs_and_is_removed(self):
        write_state(self.state, installDir=self.target, acceptLicense="yes", upgrade="true")
        status, output = self.run_installer("-silent", self.state)
        self.assert_status(status, 10, output)
        self.assert_installed(["core", "docs"])
        with open(os.path.join(self.target, "UPGRADED")) as f:
            self.assertEqual(f.read(), "upgrade finished\n")
        self.assert_tmp_empty()  # the script is removed too

    def test_installer_status_three_is_passed_on(self):
        # A script left over in the temporary directory must not run.
        leftover = os.path.join(self.tmp, "UpgradeInvoker.sh")
        marker = os.path.join(self.dir, "leftover-ran")
        with open(leftover, "w") as f:
            f.write("#!/bin/sh\n: > '%s'\n" % marker)
        os.chmod(leftover, 0o700)
        write_state(self.state, installDir=self.target, acceptLicense="no")
        status, output = self.run_installer("-silent", self.state)
        self.assert_status(status, 3, output)
        self.assertIn(b"The license was not accepted", output[0])
        self.assertFalse(os.path.exists(self.target))
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(os.listdir(self.tmp), ["UpgradeInvoker.sh"])

    def test_installer_killed_by_signal(self):
        proc = self.start("-console")
        java = self.wait_for_prompt(proc)
        os.kill(java, signal.SIGKILL)
        status = self.finish(proc)
        output = self.output()
        self.assert_status(status, 1, output)
        self.assertNotIn(b"Error", output[1])
        self.assert_tmp_empty()

    def test_sigint_to_launcher_while_java_runs(self):
        proc = self.start("-console")
        java = self.wait_for_prompt(proc)
        work = [a for a in command_line(java) if a.startswith(b"-Djava.io.tmpdir=")][0]
        work = work.split(b"=", 1)[1].decode()
        self.assertTrue(os.path.isdir(work))
        os.kill(proc.pid, signal.SIGINT)
        self.assertEqual(proc.wait(RUN_TIMEOUT), 255, self.output())
        # The launcher passed the signal on and waited for the installer's
        # end before it deleted its files and its lock file.
        self.assertFalse(alive(java))
        self.assertFalse(os.path.exists(work))
        self.assert_tmp_empty()
        self.assertEqual(self.lock_files(self.installer), [])

    def test_sigterm_to_launcher_lets_shutdown_hooks_finish(self):
        # As timeout(1) or a service manager ends the launcher alone: the
        # installer's shutdown hook still writes into its work directory.
        record = os.path.join(self.dir, "hook-record")
        installer = self.own_installer("com.acme.setup.Hook", HOOK_SOURCE, "hook.jar",
                                       "--java-options=-Dhook.record=" + record)
        proc = self.start("-console", "-javahome", JDK_HOME, installer=installer)
        wait_for(lambda: b"ready" in self.output()[0], "the installer to start")
        java = [c for c in children(proc.pid)][0]
        os.kill(proc.pid, signal.SIGTERM)
        self.assertEqual(self.finish(proc), 255, self.output())
        with open(record) as f:
            self.assertEqual(f.read(), "written into the work directory\n")
        self.assertFalse(alive(java))
        self.assert_tmp_empty()
        self.assertEqual(self.lock_files(installer), [])

    def lock_files(self, installer):
        """The lock files of installer (any title) left in /var/tmp."""
        info = os.stat(installer)
        suffix = ".%d.%d.%d" % (info.st_dev, info.st_ino, os.geteuid())
        return [name for name in os.listdir("/var/tmp") if name.endswith(suffix)]

    def test_java_home_naming_wrapper_runtime(self):
        home = os.path.join(self.dir, "wrapped-jre")
        os.makedirs(os.path.join(home, "bin"))
        os.makedirs(os.path.join(home, "lib"))
        open(os.path.join(home, "lib", "libjava.so"), "w").close()
        calls = os.path.join(self.dir, "wrapper-calls")
        wrapper = os.path.join(home, "bin", "java")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    "# Answers the version test as a supported runtime; runs the real java otherwise.\n"
                    "if [ \"$1\" = -version ]; then echo 'openjdk version \"11.0.2\" 2019-01-15' >&2; exit 0; fi\n"
                    "printf '%%s\\n' \"$@\" > '%s'\n"
                    "exec '%s/bin/java' \"$@\"\n" % (calls, JDK_HOME))
        os.chmod(wrapper, 0o755)
        write_state(self.state, installDir=self.target, acceptLicense="yes")
        # A relative -javahome is taken against the working directory.
        status, output = self.run_installer("-silent", self.state, "-javahome", "wrapped-jre")
        self.assert_status(status, 0, output)
        self.assert_installed(["core", "docs"])
        record = self.record()
        self.assertEqual(os.path.realpath(record["java.home"]), os.path.realpath(JDK_HOME))
        with open(calls) as f:
            argv = f.read().splitlines()
        self.assertEqual(argv[-5:], ["quorvel", "-nodisplay", "-noconsole", "-state", self.state])
        self.assertIn("-Xmx256m", argv)
        self.assert_tmp_empty()

    def test_installed_jdk_found_through_path(self):
        self.run_on_every_jdk(lambda home: ([], {"PATH": home + "/bin:" + self.env["PATH"]}))

    def test_installed_jdk_found_through_java_home(self):
        self.run_on_every_jdk(lambda home: ([], {"JAVA_HOME": home}))

    def test_installed_jdk_named_with_javahome_option(self):
        self.run_on_every_jdk(lambda home: (["-javahome", home], {}))

    def test_maximum_below_the_installed_version_refuses_it(self):
        installer = self.installer_without_runtime(RANGE_LAUNCHER)
        self.env["JAVA_HOME"] = JDK_HOME
        # In the reviewed texts, which a launcher with a range shows.
        for args, error in ((["-javahome", JDK_HOME],
                             "Error: The Java in '%s' is version %s, which this application "
                             "cannot use.\n" % (JDK_HOME, release_version(JDK_HOME))),
                            ([], "Error: Could not find the required version of Java.\n")):
            with self.subTest(args):
                status, output = self.run_installer("-console", *args, installer=installer)
                self.assert_status(status, 1, output)
                self.assertTrue(output[1].decode().startswith(
                    error + "This application needs a version from 11 to 16 of Java."),
                    output[1])

    def test_java_on_path_that_is_a_link_finds_its_kit(self):
        # As /usr/bin/java through /etc/alternatives: only a link on PATH.
        links = os.path.join(self.dir, "links")
        os.mkdir(links)
        os.symlink(os.path.join(JDK_HOME, "bin", "java"), os.path.join(links, "java"))
        self.env["PATH"] = links
        self.assert_runs_on(self.installer_without_runtime(SAMPLE_LAUNCHER), JDK_HOME)

    def test_newest_installed_kit_in_usr_lib_jvm(self):
        self.env["PATH"] = os.path.join(self.dir, "bin")
        newest = max(installed_jdks(), key=lambda home: version_key(release_version(home)))
        self.assert_runs_on(self.installer_without_runtime(SAMPLE_LAUNCHER), newest)

    def assert_runs_on(self, installer, home):
        write_state(self.state, installDir=self.target, acceptLicense="yes")
        status, output = self.run_installer("-silent", self.state, installer=installer)
        self.assert_status(status, 0, output)
        self.assertEqual(os.path.realpath(self.record()["java.home"]), os.path.realpath(home))

    def test_default_build_refuses_jdk_17(self):
        # The classic prefix table ends with 1.9.
        installer = self.installer_without_runtime(DEFAULT_LAUNCHER)
        status, output = self.run_installer("-console", "-javahome", JDK_HOME, installer=installer)
        self.assert_status(status, 1, output)
        self.assertIn(b"needs version 1.4.1 or higher", output[1])

    def test_own_main_class_in_a_package_in_its_own_jar(self):
        # A product's installer of its own: its main class in a package, in a
        # jar of its own on the class path, with its own Java options.
        installer = self.own_installer("com.acme.setup.Main", ACME_SOURCE, "acme.jar",
                                       "--java-options=-Xmx64m", "--java-options=-Dacme.mode=setup",
                                       "--title", "Acme", "--pass-arguments")
        # A relative path after "--" names a file of the directory the
        # launcher was started in, not of Java's working directory.
        with open(os.path.join(self.dir, "answers.txt"), "w") as f:
            f.write("yes\n")
        status, output = self.run_installer("-console", "-javahome", JDK_HOME, "--", "answers.txt",
                                            installer=installer)
        self.assert_status(status, 4, output)
        lines = dict(line.split("=", 1) for line in output[0].decode().splitlines() if "=" in line)
        work = lines["java.class.path"].split(":")[0]
        self.assertEqual(os.path.dirname(work), self.tmp)
        self.assertEqual(lines["java.class.path"], "%s:%s/lib/acme.jar" % (work, work))
        self.assertEqual(lines["class"], "com.acme.setup.Main from %s/lib/acme.jar" % work)
        self.assertEqual(lines["setup.installer"], installer)
        self.assertEqual(lines["setup.cwd"], self.dir)
        self.assertEqual(lines["here"], "false there=true")
        self.assertEqual(lines["acme.mode"], "setup")
        self.assertLessEqual(int(lines["maxMemory"]), 64 << 20)
        self.assert_tmp_empty()

    def test_long_class_path_reaches_java_in_an_argument_file(self):
        # 2,000 entries under a deep temporary directory: a class path far
        # longer than one argument, which Java reads from an argument file.
        entries = ["cp/d%d" % i for i in range(1999)]
        for entry in entries:
            os.makedirs(os.path.join(self.dir, "own-payload", entry))
            open(os.path.join(self.dir, "own-payload", entry, "x"), "w").close()
        installer = self.own_installer("com.acme.setup.Main", ACME_SOURCE, "acme.jar",
                                       "--pass-arguments",
                                       *["--class-path=" + entry for entry in entries])
        tmp = os.path.join(self.tmp, *["t" * 200] * 4)
        os.makedirs(tmp, 0o700)
        with open(os.path.join(self.dir, "answers.txt"), "w") as f:
            f.write("yes\n")
        status, output = self.run_installer("-console", "-javahome", JDK_HOME, "--", "answers.txt",
                                            installer=installer, tmpdir=tmp)
        self.assert_status(status, 4, output)
        lines = dict(line.split("=", 1) for line in output[0].decode().splitlines() if "=" in line)
        work = lines["java.class.path"].split(":")[0]
        self.assertEqual(os.path.dirname(work), tmp)
        self.assertEqual(lines["java.class.path"],
                         ":".join([work, work + "/lib/acme.jar"] + [work + "/" + e for e in entries]))
        self.assertEqual(lines["class"], "com.acme.setup.Main from %s/lib/acme.jar" % work)
        self.assert_tmp_empty(tmp)

    def test_main_class_in_a_named_module_on_the_module_path(self):
        # A modular installer: its main class in a named module, in a modular
        # jar on the module path, started with -m; the launcher's
        # properties and arguments reach it as they reach a main class.
        source = os.path.join(self.dir, "src")
        main = os.path.join(source, "com", "acme", "setup", "Main.java")
        os.makedirs(os.path.dirname(main))
        with open(os.path.join(source, "module-info.java"), "w") as f:
            f.write("module com.acme.setup {}\n")
        with open(main, "w") as f:
            f.write("package com.acme.setup;\n"
                    "public class Main {\n"
                    "  public static void main(String[] args) {\n"
                    "    System.out.println(\"module=\" + Main.class.getModule().getName());\n"
                    "    System.out.println(\"setup.installer=\" + "
                    "System.getProperty(\"setup.installer\"));\n"
                    "    System.out.println(\"java.io.tmpdir=\" + "
                    "System.getProperty(\"java.io.tmpdir\"));\n"
                    "    System.out.println(\"args=\" + String.join(\" \", args));\n"
                    "    System.exit(5);\n"
                    "  }\n"
                    "}\n")
        payload = os.path.join(self.dir, "modular-payload")
        compile_jar([os.path.join(source, "module-info.java"), main],
                    os.path.join(payload, "mods", "acme.jar"))
        installer = os.path.join(self.bin, "modular-installer")
        subprocess.run(["python3", MKINSTALLER, "--launcher", SAMPLE_LAUNCHER, "--payload", payload,
                        "--output", installer, "--main-module",
                        "com.acme.setup/com.acme.setup.Main", "--module-path", "mods/acme.jar",
                        "--grace-seconds", "0", "--pass-arguments"],
                       check=True, stdout=subprocess.DEVNULL)
        status, output = self.run_installer("-console", "-javahome", JDK_HOME, "--", "a b", "c",
                                            installer=installer)
        self.assert_status(status, 5, output)
        lines = dict(line.split("=", 1) for line in output[0].decode().splitlines() if "=" in line)
        self.assertEqual(lines["module"], "com.acme.setup")
        self.assertEqual(lines["setup.installer"], installer)
        self.assertEqual(os.path.dirname(lines["java.io.tmpdir"]), self.tmp)
        self.assertEqual(lines["args"], "-nodisplay a b c")
        self.assert_tmp_empty()

    def test_non_ascii_path_in_japanese_euc_locale(self):
        locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout
        if "ja_jp.eucjp" not in locales.lower().split():
            self.skipTest("locale ja_JP.eucJP is not installed")
        base = os.path.join(os.fsencode(self.dir), EUC_NAME)
        installer = os.path.join(base, b"sample-installer")
        tmpdir = os.path.join(base, b"tmp")
        os.makedirs(tmpdir, 0o700)
        shutil.copy(self.installer, installer)
        self.env.update(LANG="ja_JP.eucJP", LC_ALL="ja_JP.eucJP")
        write_state(self.state, installDir=self.target, acceptLicense="yes")
        status, output = self.run_installer("-silent", self.state, installer=installer, tmpdir=tmpdir)
        self.assert_status(status, 0, output)
        self.assert_installed(["core", "docs"])
        record = self.record()
        # Java decodes the paths in the locale's code set.
        self.assertEqual(record["temp.dir"], tmpdir.decode("euc_jp"))
        work = record["java.io.tmpdir"].encode("euc_jp")
        self.assertEqual(os.path.dirname(work.rstrip(b"/")), tmpdir)
        self.assertEqual(record["native.library"].encode("euc_jp"),
                         work + b"/package/libquorvelnative.so")
        self.assert_tmp_empty(tmpdir)


if __name__ == "__main__":
    unittest.main()
