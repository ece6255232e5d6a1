"""Fixtures for black-box runs of the real setup binary.

An installer is a copy of the setup binary with a ZIP payload appended; a
runtime is a directory with lib/<arch>/libjava.so and a bin/java script that
answers -version and otherwise records its command line, working directory and
library path before it ends with a chosen status. Every run gets a sandbox of
its own and passes "-tmpdir" into it, so that runs never meet in /var/tmp.
"""

import contextlib
import errno
import fcntl
import grp
import io
import os
import pwd
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# zip_testing, the archive record walker the Python tests share.
sys.path.insert(0, os.path.join(SOURCE, "archive"))
from zip_testing import Archive  # noqa: E402

SETUP = os.environ["SETUP_BINARY"]
# The installer tool, asked through its command line.
TOOL = os.path.join(SOURCE, "tools", "mkinstaller.py")
JAVA_ARCH = os.environ["SETUP_JAVA_ARCH"]  # lib/<arch>/libjava.so marks a runtime home

# No core files from the abort tests.
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

WORKDIR_NAME = re.compile(r"setup[A-Za-z0-9]{6}")

STATUS = {
    "checking_disk_space": "Checking available disk space...\n",
    "checking_java": "Checking Java(TM) 2 Runtime Environment...\n",
    "unzipping_files": "Extracting installation files...\n",
    "unzipping_java_files": "Extracting Java(TM) 2 Runtime Environment files...\n",
    "executing_java": "Launching Java(TM) 2 Runtime Environment...\n",
    "performing_cleanup": "Deleting temporary files...\n",
}


def usage_text(entry, *values):
    """The usage text of the catalog entry (messages_installusage,
    messages_ja_installusage, messages_no_find_java_usage, ...) with its
    placeholders filled by values: kept once, beside the catalog, whose own
    test reads it too."""
    path = os.path.join(SOURCE, "messages", "catalog_testing", entry + ".txt")
    with open(path, encoding="utf-8") as f:
        return f.read() % values


def usage_pattern(entry, *values):
    """usage_text's text as a pattern, where a value of None stands for any
    word."""
    parts = usage_text(entry, *["%s"] * len(values)).split("%s")
    pattern = re.escape(parts[0])
    for value, part in zip(values, parts[1:]):
        pattern += (r"\S+" if value is None else re.escape(value)) + re.escape(part)
    return re.compile(pattern)


USAGE = usage_text("messages_installusage", "setup", "1.4.1")


def range_usage(language=""):
    """The usage of an installer named setup with a range from 11, in the
    reviewed texts of language ("" for English, "es", "ja"): the options,
    then the verbs."""
    infix = language + "_" if language else ""
    return (usage_text(f"messages_modern_{infix}installusage", "setup", "11")
            + usage_text(f"messages_modern_{infix}verbs_usage"))

TMPDIR_USAGE = (
    "Try rerunning this application with the following usage:\n"
    "    'setup' -tmpdir <temporary directory>\n"
)

# The download address is a build setting; the tests accept any.
JAVA_USAGE = usage_pattern("messages_no_find_java_usage", "1.4.1", None, "setup")

PAYLOAD = {
    "quorvel.class": b"\xca\xfe\xba\xbe" + b"\0" * 60,
    "package/PackageFormat.jar": b"PK\x05\x06" + b"\0" * 18,
    "package/lib/notes.txt": b"installer notes\n" * 200,
}


# A payload runtime that passes the launcher's test of a runtime home, for
# runs that must end before any java runs.
PAYLOAD_RUNTIME = {
    f"package/jre/lib/{JAVA_ARCH}/libjava.so": b"",
    "package/jre/bin/java": b"#!/bin/sh\nexit 99\n",
}


# The progress lines of the reviewed texts (modern_texts on: a launcher with
# a version range, unless turned off) where their English differs.
MODERN_STATUS = dict(STATUS, checking_java="Checking Java...\n",
                     unzipping_java_files="Extracting Java runtime files...\n",
                     executing_java="Launching Java...\n")


def stdout_of(*keys, modern=False):
    return "".join((MODERN_STATUS if modern else STATUS)[k] for k in keys)


# What a complete console run shows, in the catalog's texts and in the
# reviewed ones.
FULL_RUN = stdout_of("checking_disk_space", "checking_java", "unzipping_files",
                     "executing_java", "performing_cleanup")
MODERN_FULL_RUN = stdout_of("checking_disk_space", "checking_java", "unzipping_files",
                            "executing_java", "performing_cleanup", modern=True)


class Sandbox:
    """A scratch tree: tmp (the -tmpdir), record (what java saw), nopath."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="launch_test.")
        self.tmp = self.path("tmp")
        self.record = self.path("record")
        self.nopath = self.path("nopath")
        self.mounts = []
        self.servers = []
        for d in (self.tmp, self.record, self.nopath):
            os.mkdir(d)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def mount(self, name, options):
        """A small tmpfs in the sandbox, for root only."""
        m = Mount(self.path(name), options)
        self.mounts.append(m)
        return m

    def display(self):
        """The name of a private X server's display, started for this sandbox."""
        server, number = start_x_server("1024x768x24")
        self.servers.append(server)
        return f":{number}"

    def close(self):
        for server in self.servers:
            stop_x_server(server)
        for m in self.mounts:
            m.close()
        for top, dirs, _ in os.walk(self.root):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o700)
        shutil.rmtree(self.root, ignore_errors=True)

    def workdirs(self):
        """Work directories left in tmp."""
        return sorted(n for n in os.listdir(self.tmp) if WORKDIR_NAME.fullmatch(n))

    def leftovers(self):
        return sorted(os.listdir(self.tmp))

    def recorded(self, name):
        try:
            with open(os.path.join(self.record, name)) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return None

    def java_started(self):
        return os.path.exists(os.path.join(self.record, "args"))


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return buf.getvalue()


def corrupt_entry(archive, name):
    """The archive with the deflated data of entry name made undecodable."""
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        index = z.namelist().index(name)  # in central directory order
    a = Archive(archive)
    # Final block of the reserved type 3: no inflater accepts it.
    a.data[a.data_start(index)] = 0xFF
    return a.bytes()


def stamp_launcher(path, *settings):
    """A copy of the default setup at path whose profile area the installer
    tool has rewritten with settings."""
    subprocess.run([sys.executable, TOOL, "--launcher", SETUP, "--output", path, *settings],
                   check=True, stdout=subprocess.DEVNULL)
    return path


class SandboxedTest(unittest.TestCase):
    """Tests whose launches each take a sandbox and an installer of their own,
    both cleaned up after the test."""

    def sandbox(self):
        sb = Sandbox()
        self.addCleanup(sb.close)
        return sb

    def installer(self, sb, launcher, entries=PAYLOAD, where="inst", **kw):
        exe = make_installer(sb.path(where), entries=entries, launcher=launcher, **kw)
        for title in ("Setup", "Uninstall"):
            self.addCleanup(remove_lock_file, exe, title)
        return exe


def make_installer(directory, entries=PAYLOAD, name="setup", archive=None, launcher=SETUP):
    """A copy of launcher with entries (or archive bytes) appended; None: plain."""
    os.makedirs(directory, exist_ok=True)
    exe = os.path.join(directory, name)
    shutil.copyfile(launcher, exe)
    if archive is None and entries is not None:
        archive = zip_bytes(entries)
    if archive is not None:
        # Offsets count from the archive's first byte.
        with open(exe, "ab") as f:
            f.write(archive)
    os.chmod(exe, 0o755)
    return exe


JAVA_SCRIPT = """#!/bin/sh
if [ "$1" = "-version" ]; then
{on_version}
  echo 'java version "{version}"' >&2
  exit 0
fi
R='{record}'
for a in "$0" "$@"; do printf '%s\\n' "$a"; done > "$R/args.part"
pwd > "$R/cwd"
/usr/bin/stat -c %a . > "$R/mode"
for a in "$@"; do
  case "$a" in -Djava.io.tmpdir=*) /usr/bin/stat -c %a "${{a#-Djava.io.tmpdir=}}" > "$R/tmpmode";; esac
done
printf '%s\\n' "${{LD_LIBRARY_PATH-(unset)}}" > "$R/ldpath"
echo $$ > "$R/pid"
/bin/mv "$R/args.part" "$R/args"
{on_run}
exit {status}
"""


def make_runtime(directory, record, status=0, version="1.5.0", on_version=":", on_run=":",
                 libdir=os.path.join("lib", JAVA_ARCH)):
    """A runtime home whose java records its run into record and exits status;
    libjava.so lies in libdir."""
    os.makedirs(os.path.join(directory, libdir), exist_ok=True)
    os.makedirs(os.path.join(directory, "bin"), exist_ok=True)
    open(os.path.join(directory, libdir, "libjava.so"), "wb").close()
    java = os.path.join(directory, "bin", "java")
    with open(java, "w") as f:
        f.write(JAVA_SCRIPT.format(record=record, status=status, version=version,
                                   on_version=on_version, on_run=on_run))
    os.chmod(java, 0o755)
    return directory


def upgrade_writer(marker):
    """Shell lines for the fake installer: leave an upgrade script that
    touches marker in the directory named by -Dtemp.dir."""
    return (f'for a in "$@"; do case "$a" in -Dtemp.dir=*) T="${{a#-Dtemp.dir=}}";; esac; done\n'
            f"printf '#!/bin/sh\\n: > {marker}\\n' > \"$T/UpgradeInvoker.sh\"\n"
            '/bin/chmod 700 "$T/UpgradeInvoker.sh"\n')


def base_env(sandbox, **extra):
    env = {"PATH": sandbox.nopath, "LC_ALL": "C"}
    env.update(extra)
    return {k: v for k, v in env.items() if v is not None}


@dataclass
class Result:
    status: int
    out: str
    err: str
    raw_err: bytes = b""
    seconds: float = 0.0


@dataclass
class Run:
    """A launcher process whose output goes to files, so that a java child
    still running never holds a pipe open."""
    proc: subprocess.Popen
    out_path: str
    err_path: str
    started: float = field(default_factory=time.monotonic)

    def finish(self, timeout=60):
        try:
            status = self.proc.wait(timeout)
        finally:
            kill_group(self.proc)
        with open(self.out_path, "rb") as f:
            out = f.read()
        with open(self.err_path, "rb") as f:
            err = f.read()
        return Result(status, out.decode("latin-1"), err.decode("latin-1"), err,
                      time.monotonic() - self.started)


# Xvfb takes the first display number whose sockets it can make, and a
# server starting beside another one, or beside one ending, may take over the
# other's socket file or catch connections meant for it: the tests' servers,
# in every process, start and stop in turn (the unit tests' servers too). A
# server also resets when its last client leaves, and a client connecting
# during the reset can be dropped: -noreset, as the probes of a test come and
# go around the launcher.
X_SERVERS_LOCK = f"/tmp/.setup-tests-x.{os.getuid()}.lock"


@contextlib.contextmanager
def x_servers_held():
    """The tests' X servers, in every process, start and stop in turn."""
    fd = os.open(X_SERVERS_LOCK, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def start_x_server(screen):
    """Xvfb on a free display (chosen by Xvfb through -displayfd): the process
    and the display number."""
    with x_servers_held():
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", screen],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
    if not number:
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, int(number)


def stop_x_server(server):
    with x_servers_held():
        if server.poll() is None:
            server.terminate()
            server.wait()


_counter = iter(range(1 << 30))


def launch(exe, args, sandbox, env=None, cwd=None, argv0=None, wrapper=None, preexec=None):
    """Starts exe with args; wrapper (such as taskset) runs it when given;
    preexec runs in the child before the launcher starts (dispositions and
    limits set there reach the launcher)."""
    n = next(_counter)
    argv, executable = [exe if argv0 is None else argv0] + list(args), exe
    if wrapper:
        argv, executable = list(wrapper) + [exe] + list(args), None
    out_path = sandbox.path(f"out.{n}")
    err_path = sandbox.path(f"err.{n}")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        for attempt in range(50):
            try:
                proc = subprocess.Popen(argv, executable=executable,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        cwd=cwd or sandbox.root,
                                        env=env if env is not None else base_env(sandbox),
                                        start_new_session=True, preexec_fn=preexec)
                break
            except OSError as e:
                # A child forked by another thread may still hold the new
                # installer open for writing until it executes.
                if e.errno != errno.ETXTBSY or attempt == 49:
                    raise
                time.sleep(0.01)
    return Run(proc, out_path, err_path)


def run(exe, args, sandbox, **kw):
    timeout = kw.pop("timeout", 60)
    return launch(exe, args, sandbox, **kw).finish(timeout)


def kill_group(proc):
    """Ends what the launcher left running (a java child that sleeps)."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def wait_for(predicate, timeout=30, step=0.002):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return False


def lock_file(exe, title="Setup"):
    st = os.stat(exe)
    return f"/var/tmp/{title}.{st.st_dev}.{st.st_ino}.{os.geteuid()}"


def remove_lock_file(exe, title="Setup"):
    """Removes what a launch of exe ended by a signal leaves in /var/tmp/."""
    try:
        os.unlink(lock_file(exe, title))
    except FileNotFoundError:  # exe or the lock file
        pass


def prepare_in_sandbox(test, prepare):
    """A new sandbox, closed when test ends, and what prepare(sandbox) makes
    in it: (sandbox, exe, args, keywords for run, facts); facts name the
    temporary directory (tmp) unless prepare did."""
    sb = Sandbox()
    test.addCleanup(sb.close)
    exe, args, kw, facts = prepare(sb)
    test.addCleanup(remove_lock_file, exe)
    facts.setdefault("tmp", sb.tmp)
    return sb, exe, args, kw, facts


def run_prepared(test, prepares):
    """Prepares every launch (prepare_in_sandbox), then runs them side by
    side: (sandbox, facts, result) of each, in order. Everything is written
    before any launch starts: an installer still open for writing in a
    forked child could not be executed."""
    prepared = [prepare_in_sandbox(test, p) for p in prepares]
    results = parallel(lambda p: run(p[1], p[2], p[0], **p[3]), prepared)
    return [(sb, facts, result) for (sb, _, _, _, facts), result in zip(prepared, results)]


def parallel(function, items, workers=16):
    """Runs function over items in threads (the launcher waits out a 10 s
    grace period in every Java run); results in the order of items."""
    with ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(function, items))


def is_root():
    return os.geteuid() == 0


def another_accounts_group():
    """The primary group of an account other than this user: a group others
    belong to."""
    return next(a.pw_gid for a in pwd.getpwall()
                if a.pw_uid != os.geteuid() and a.pw_gid != os.getegid())


def users_own_group():
    """This user's group when no one else belongs to it (a user-private
    group, as root's normally is), else None."""
    gid, me = os.getegid(), pwd.getpwuid(os.geteuid())
    others = [a for a in pwd.getpwall() if a.pw_gid == gid and a.pw_uid != me.pw_uid]
    return gid if not others and set(grp.getgrgid(gid).gr_mem) <= {me.pw_name} else None


class Mount:
    """A tmpfs mounted at path."""

    def __init__(self, path, options):
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)
        self.path = path

    def close(self):
        subprocess.run(["umount", "-l", self.path], check=False)

    def available(self):
        s = os.statvfs(self.path)
        return s.f_frsize * s.f_bavail
