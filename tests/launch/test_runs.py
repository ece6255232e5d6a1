"""Complete launches: the Java command line, the installer's status, the
upgrade script, the runtime choice and an executable without a payload.

Every Java run waits out the launcher's 10 s grace period, so the cases run
side by side in threads."""

import errno
import os
import signal
import unittest
from dataclasses import dataclass
from typing import Callable, Optional

from launchlib import (FULL_RUN, JAVA_ARCH, PAYLOAD, base_env, is_root, make_installer,
                       make_runtime, run_prepared, stdout_of, upgrade_writer)


@dataclass
class Case:
    name: str
    prepare: Callable  # sandbox -> (exe, args, run keywords, facts)
    status: int
    # facts -> the java command line expected after the runtime's java path
    java_args: Optional[Callable] = None
    out: Optional[str] = FULL_RUN
    err: str = ""
    root: bool = False
    check: Optional[Callable] = None  # (test, sandbox, facts, result): further checks


def launcher_options(workdir, tempdir, home, *flags):
    return [f"-Djava.io.tmpdir={workdir}", f"-Dtemp.dir={tempdir}",
            f"-Djava.class.path={home}:{home}/package/PackageFormat.jar",
            "-Djava.endorsed.dirs=", "-Xmx256m", *flags]


HEADLESS = "-Djava.awt.headless=true"


def plain(status=0, on_run=":", extra=()):
    def prepare(sb):
        jre = make_runtime(sb.path("jre"), sb.record, status=status, on_run=on_run)
        exe = make_installer(sb.path("inst"))
        return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp, *extra], {}, {"jre": jre}
    return prepare


def console_java(f):
    w = f["workdir"]
    return [HEADLESS, *launcher_options(w, f["tmp"], w), "quorvel", "-nodisplay"]


def upgrade(sb, relative):
    marker = sb.path("upgraded")
    jre = make_runtime(sb.path("jre"), sb.record, status=10, on_run=upgrade_writer(marker))
    exe = make_installer(sb.path("inst"))
    tmp = "tmp" if relative else sb.tmp
    return exe, ["-console", "-javahome", jre, "-tmpdir", tmp], {}, {"jre": jre, "marker": marker}


def upgrade_ran(test, sb, f, result):
    test.assertTrue(os.path.exists(f["marker"]), "the upgrade script did not run")
    test.assertFalse(os.path.exists(os.path.join(sb.tmp, "UpgradeInvoker.sh")))


def upgrade_not_run(test, sb, f, result):
    test.assertFalse(os.path.exists(f["marker"]))


def status3_with_script(sb):
    marker = sb.path("upgraded")
    jre = make_runtime(sb.path("jre"), sb.record, status=3, on_run=upgrade_writer(marker))
    exe = make_installer(sb.path("inst"))
    # The script is left alone: only status 10 asks for it.
    return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], {}, {
        "jre": jre, "marker": marker, "left": ["UpgradeInvoker.sh"]}


def silent(sb):
    jre = make_runtime(sb.path("jre"), sb.record)
    exe = make_installer(sb.path("inst"))
    args = ["-silent", "answers", "-javahome", jre, "-tmpdir", sb.tmp]
    return exe, args, {}, {"jre": jre, "state": sb.path("answers")}


def silent_java(f):
    w = f["workdir"]
    return [HEADLESS, *launcher_options(w, f["tmp"], w), "quorvel",
            "-nodisplay", "-noconsole", "-state", f["state"]]


def flags_java(f):
    w = f["workdir"]
    return [HEADLESS, *launcher_options(w, f["tmp"], w, "-Ddebug=true", "-Dno.port.verification=true",
                                        "-Dno.domain=true", "-Dpassword.visible=true"),
            "quorvel", "-nodisplay", "-id"]


def payload_runtime_entries(sb, **runtime):
    with open(os.path.join(make_runtime(sb.path("bundled"), sb.record, **runtime), "bin", "java"), "rb") as f:
        script = f.read()
    return dict(PAYLOAD, **{"package/jre/lib/%s/libjava.so" % JAVA_ARCH: b"",
                            "package/jre/bin/java": script})


def threads_into(record, name):
    """Shell lines for a fake java: the launcher's thread count into record/name."""
    return f'/bin/ls /proc/$PPID/task | /usr/bin/wc -l > "{record}/{name}"'


def rest_seen_into(record, tmp, name):
    """Shell lines for a fake java: waits up to 5 s for the payload's
    package/rest/marker in a work directory under tmp, and records in
    record/name whether it came."""
    return (f'seen=unseen; i=0\n'
            f'while [ $i -lt 500 ]; do\n'
            f'  for f in "{tmp}"/*/package/rest/marker; do [ -e "$f" ] && seen=seen; done\n'
            f'  [ $seen = seen ] && break; i=$((i+1)); /bin/sleep 0.01\n'
            f'done\n'
            f'echo $seen > "{record}/{name}"\n')


def extracted_then_forked(sb):
    # The payload runtime is extracted (on worker threads where there are
    # cores for them), then an installed runtime is version-tested while
    # the rest of the payload is extracted, then java runs, forked by a
    # launcher of one thread.
    installed = make_runtime(sb.path("installed"), sb.record,
                             on_version=rest_seen_into(sb.record, sb.tmp, "rest.version"))
    entries = payload_runtime_entries(sb, on_run=threads_into(sb.record, "threads.java"))
    entries.update({f"package/jre/lib/part{i}": os.urandom(1 << 18) * 4 for i in range(8)})
    entries.update({f"package/rest/part{i}": os.urandom(1 << 18) * 4 for i in range(8)})
    entries["package/rest/marker"] = b"rest"
    exe = make_installer(sb.path("inst"), entries=entries)
    env = base_env(sb, PATH=os.path.join(installed, "bin") + ":" + sb.nopath)
    return exe, ["-console", "-tmpdir", sb.tmp], dict(env=env), {"jre": "$WORKDIR/package/jre"}


def rest_ahead_and_forked_by_one_thread(test, sb, facts, result):
    # Without a second core the rest waits for the runtime's choice.
    ahead = len(os.sched_getaffinity(0)) > 1
    test.assertEqual(sb.recorded("rest.version"), ["seen" if ahead else "unseen"])
    test.assertEqual(sb.recorded("threads.java"), ["1"])


def sigchld_ignored(sb):
    # Whoever started the launcher left SIGCHLD ignored: the version test and
    # the installer must still be waited for.
    exe, args, kw, facts = plain(0)(sb)
    return exe, args, dict(kw, preexec=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)), facts


def version_leftover(sb):
    # A wrapper's java may start something on purpose while it answers
    # -version.
    jre = make_runtime(sb.path("jre"), sb.record,
                       on_version=f'  /bin/sleep 120 & echo $! > "{sb.record}/started"')
    exe = make_installer(sb.path("inst"))
    return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], {}, {"jre": jre}


def is_running(pid):
    """Whether pid runs: a process that ended but is not reaped yet (an
    orphan that init leaves) does not."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


def version_leftover_stays(test, sb, f, result):
    pid = int(sb.recorded("started")[0])
    try:
        test.assertTrue(is_running(pid), "ended with the version test")
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def javahome_wins(sb):
    # The payload carries a runtime too; -javahome keeps the search from
    # extracting it.
    jre = make_runtime(sb.path("jre"), sb.record)
    exe = make_installer(sb.path("inst"), entries=payload_runtime_entries(sb))
    return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], {}, {"jre": jre}


def javahome_falls_back(sb):
    os.mkdir(sb.path("empty"))
    jre = make_runtime(sb.path("installed"), sb.record)
    exe = make_installer(sb.path("inst"))
    env = base_env(sb, JAVA_HOME=jre)
    return exe, ["-console", "-javahome", sb.path("empty"), "-tmpdir", sb.tmp], dict(env=env), {"jre": jre}


def empty_javahome(sb):
    # The empty name, like any that does not begin with "/", is taken in the
    # working directory, never under "/".
    jre = make_runtime(sb.path("jre"), sb.record)
    exe = make_installer(sb.path("inst"))
    return exe, ["-console", "-javahome", "", "-tmpdir", sb.tmp], dict(cwd=jre), {"jre": jre + "/"}


def bundled_runtime(sb):
    exe = make_installer(sb.path("inst"), entries=payload_runtime_entries(sb))
    return exe, ["-console", "-tmpdir", sb.tmp], {}, {"jre": "$WORKDIR/package/jre"}


def no_archive(sb):
    # The installer beside an unpacked payload.
    inst = sb.path("inst")
    exe = make_installer(inst, entries=None)
    for name, data in PAYLOAD.items():
        os.makedirs(os.path.dirname(os.path.join(inst, name)), exist_ok=True)
        with open(os.path.join(inst, name), "wb") as f:
            f.write(data)
    jre = make_runtime(sb.path("jre"), sb.record)
    return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], {}, {"jre": jre, "home": inst}


def no_archive_java(f):
    return [HEADLESS, *launcher_options(f["workdir"], f["tmp"], f["home"]), "quorvel", "-nodisplay"]


def non_ascii_names(sb):
    # In the C locale every byte is a character: a "/" behind a non-ASCII byte
    # still separates, in the executable's path, the runtime's and the names
    # of the payload's entries.
    jre = make_runtime(sb.path("jr\u00e9"), sb.record)
    entries = dict(PAYLOAD, **{"package/donn\u00e9es/\u00e9t\u00e9.txt": b"summer\n"})
    exe = make_installer(sb.path("caf\u00e9"), entries=entries)
    return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], {}, {"jre": jre}


def ran_in_home(test, sb, f, result):
    test.assertEqual(sb.recorded("cwd"), [f["home"]])
    test.assertEqual(sb.recorded("ldpath"), [f["home"] + "/package"])


def exact_space(sb):
    # Available space equal to the required space passes.
    mount = sb.mount("small", "size=2m")
    entries = dict(PAYLOAD)
    entries["package/fill.bin"] = b"\0" * (mount.available() - 100000
                                           - sum(len(d) for d in entries.values()))
    jre = make_runtime(sb.path("jre"), sb.record)
    exe = make_installer(sb.path("inst"), entries=entries)
    return exe, ["-console", "-javahome", jre, "-tmpdir", mount.path], {}, {"jre": jre,
                                                                             "tmp": mount.path}


def statvfs_overflows(sb):
    # The figures cannot be had: the check is passed over.
    exe, args, kw, facts = plain(0)(sb)
    env = base_env(sb, LD_PRELOAD=os.environ["FAIL_STATVFS"], FAIL_STATVFS_ERRNO=str(errno.EOVERFLOW))
    return exe, args, dict(env=env), facts


def window_mode(*options):
    def prepare(sb):
        jre = make_runtime(sb.path("jre"), sb.record)
        exe = make_installer(sb.path("inst"))
        display = sb.display()
        env = base_env(sb, DISPLAY=display)
        args = [*options, "-javahome", jre, "-tmpdir", sb.tmp]
        return exe, args, dict(env=env), {"jre": jre, "display": display}
    return prepare


def window_java(*installer_args):
    def expected(f):
        w = f["workdir"]
        return [*launcher_options(w, f["tmp"], w), "quorvel", *installer_args]
    return expected


def connected(test, sb, f, result):
    # Further progress goes to the status window.
    test.assertEqual(result.out, f"Connecting to X11 server '{f['display']}'.\n")


CASES = [
    Case("installer ends with 0", plain(0), 0, console_java),
    Case("installer ends with 3", status3_with_script, 3, console_java, check=upgrade_not_run),
    Case("installer ends with 10", lambda sb: upgrade(sb, False), 10, console_java,
         check=upgrade_ran),
    Case("relative -tmpdir", lambda sb: upgrade(sb, True), 10, console_java, check=upgrade_ran),
    Case("installer killed by a signal", plain(0, on_run='kill -KILL $$'), 1, console_java),
    Case("silent with a state file", silent, 0, silent_java),
    Case("every flag", plain(0, extra=["-passwordvisible", "-nodomain", "-id", "-noportcheck",
                                       "-debug"]), 0, flags_java),
    Case("started with SIGCHLD ignored", sigchld_ignored, 0, console_java),
    Case("-javahome with a usable runtime", javahome_wins, 0, console_java),
    Case("what the version test's java started stays", version_leftover, 0, console_java,
         check=version_leftover_stays),
    Case("-javahome unusable, installed runtime used", javahome_falls_back, 0, console_java,
         out=stdout_of("checking_disk_space", "checking_java", "unzipping_java_files",
                       "unzipping_files", "executing_java", "performing_cleanup")),
    Case("empty -javahome in the runtime's directory", empty_javahome, 0, console_java),
    Case("payload runtime", bundled_runtime, 0, console_java,
         out=stdout_of("checking_disk_space", "checking_java", "unzipping_java_files",
                       "unzipping_files", "executing_java", "performing_cleanup")),
    Case("the payload's rest extracted while a runtime is judged", extracted_then_forked, 0, console_java,
         out=stdout_of("checking_disk_space", "checking_java", "unzipping_java_files",
                       "unzipping_files", "executing_java", "performing_cleanup"),
         check=rest_ahead_and_forked_by_one_thread),
    Case("executable without an archive", no_archive, 0, no_archive_java,
         out=stdout_of("checking_disk_space", "checking_java", "executing_java",
                       "performing_cleanup"), check=ran_in_home),
    Case("non-ASCII names in the C locale", non_ascii_names, 0, console_java),
    Case("free space exactly enough", exact_space, 0, console_java, root=True),
    Case("file system query overflows", statvfs_overflows, 0, console_java),
    Case("window mode", window_mode(), 0, window_java(), out=None, check=connected),
    Case("window mode with -savestate and -id", window_mode("-savestate", "saved", "-id"), 0,
         window_java("-saveState", "$SANDBOX/saved", "-id"), out=None, check=connected),
]


class CompleteRuns(unittest.TestCase):
    def test_cases(self):
        cases = [c for c in CASES if is_root() or not c.root]
        runs = run_prepared(self, [c.prepare for c in cases])
        for case, (sb, facts, result) in zip(cases, runs):
            with self.subTest(case.name):
                self.assertEqual(result.err, case.err)
                if case.out is not None:
                    self.assertEqual(result.out, case.out)
                self.assertEqual(result.status, case.status)
                tmp = facts.get("tmp", sb.tmp)
                self.assertEqual(sorted(os.listdir(tmp)), facts.get("left", []),
                                 "left in the temporary directory")
                args = sb.recorded("args")
                self.assertIsNotNone(args, "java did not run")
                workdir = next(a.split("=", 1)[1] for a in args if a.startswith("-Djava.io.tmpdir="))
                facts = dict(facts, workdir=workdir, tmp=tmp)
                self.assertEqual(os.path.dirname(workdir), tmp)
                self.assertRegex(os.path.basename(workdir), r"^setup[A-Za-z0-9]{6}$")
                self.assertEqual(sb.recorded("tmpmode"), ["700"])
                jre = facts["jre"].replace("$WORKDIR", workdir)
                self.assertEqual(args[0], jre + "/bin/java")
                self.assertEqual(args[1:], [a.replace("$SANDBOX", sb.root)
                                            for a in case.java_args(facts)])
                if "home" not in facts:
                    self.assertEqual(sb.recorded("cwd"), [workdir])
                    self.assertEqual(sb.recorded("mode"), ["700"])
                    self.assertEqual(sb.recorded("ldpath"), [workdir + "/package"])
                if case.check:
                    case.check(self, sb, facts, result)


if __name__ == "__main__":
    unittest.main()
