"""Every way a launch ends early: the messages in their order, the exit
status, and what is left of the work directory."""

import errno
import os
import re
import resource
import signal
import unittest
from dataclasses import dataclass
from typing import Callable

from launchlib import (JAVA_USAGE, PAYLOAD, PAYLOAD_RUNTIME, TMPDIR_USAGE, USAGE, FULL_RUN,
                       WORKDIR_NAME, base_env, corrupt_entry, is_root, make_installer, make_runtime,
                       run_prepared, stdout_of, zip_bytes)

NO_TMPDIR = "Error: The '{}' temporary directory is not a writable directory.\n"
NO_X11 = ("Error: Cannot connect to X11 server '{0}'.\n"
          "Check that the DISPLAY environment variable is correctly set or try\n"
          "rerunning this application with the following usage:\n"
          "    'setup' -console\n")


@dataclass
class Row:
    name: str
    # Builds the run in the sandbox: (exe, args, keyword arguments of run, facts
    # for the expectations).
    prepare: Callable
    status: int
    err: Callable  # facts -> the exact standard error, or a compiled pattern
    out: str
    workdir: str  # "none", "empty" or "filled"
    root: bool = False


def installer(sb, **kw):
    return make_installer(sb.path("inst"), **kw)


def runtime(sb, **kw):
    return make_runtime(sb.path("jre"), sb.record, **kw)


def console_args(sb, *more):
    return ["-console", "-javahome", runtime(sb), "-tmpdir", sb.tmp, *more]


def no_exec_path(sb):
    # A program name that leads nowhere, and no /proc to tell the running
    # file: this run alone sees an empty /proc.
    exe = installer(sb)
    wrapper = ["-m", "/bin/bash", "-c", '/usr/bin/mount -t tmpfs tmpfs /proc && exec -a setup "$0"', exe]
    return "/usr/bin/unshare", wrapper, dict(env=base_env(sb, PATH=None), argv0="unshare"), {}


def help_request(sb):
    return installer(sb), ["-javahome", "/x", "-help", "-bogus"], {}, {}


def bad_option(sb):
    return installer(sb), ["-console", "-bogus"], {}, {}


def no_display(display):
    def prepare(sb):
        env = base_env(sb, DISPLAY=display)
        return installer(sb), ["-tmpdir", sb.tmp], dict(env=env), {}
    return prepare


def unusable_var_tmp(sb):
    # A read-only /var/tmp, seen by this run alone.
    exe = installer(sb)
    wrapper = ["-m", "/bin/sh", "-c", '/usr/bin/mount -t tmpfs -o ro tmpfs /var/tmp && exec "$0" "$@"', exe,
               "-console", "-javahome", runtime(sb)]
    return "/usr/bin/unshare", wrapper, dict(argv0="unshare"), {}


def no_name_for_workdir(sb):
    # A file system without a free inode accepts the directory but refuses
    # every new name in it.
    sb.mount("full", "size=1m,nr_inodes=1")
    exe = installer(sb)
    args = ["-console", "-javahome", runtime(sb), "-tmpdir", "full"]
    return exe, args, {}, {"shown": "full", "tmp": sb.path("full")}


def not_enough_space(sb):
    mount = sb.mount("small", "size=1m")
    big = dict(PAYLOAD, **{"package/big.bin": b"\0" * (2 << 20)})
    exe = installer(sb, entries=big)
    required = sum(len(d) for d in big.values()) + 100000
    args = ["-console", "-javahome", runtime(sb), "-tmpdir", "small"]
    return exe, args, {}, {"tmp": mount.path, "required": required,
                           "available": mount.available()}


def statvfs_fails(sb):
    env = base_env(sb, LD_PRELOAD=os.environ["FAIL_STATVFS"], FAIL_STATVFS_ERRNO=str(errno.EIO))
    return installer(sb), console_args(sb), dict(env=env), {}


def one_byte_short(sb):
    mount = sb.mount("small", "size=1m")
    available = mount.available()
    entries = dict(PAYLOAD)
    rest = available - 100000 - sum(len(d) for d in entries.values()) + 1
    entries["package/fill.bin"] = b"\0" * rest
    exe = installer(sb, entries=entries)
    args = ["-console", "-javahome", runtime(sb), "-tmpdir", mount.path]
    return exe, args, {}, {"tmp": mount.path, "required": available + 1, "available": available}


def unusable_javahome(version):
    def prepare(sb):
        exe = installer(sb)
        if version:
            make_runtime(sb.path("old"), sb.record, version=version)
        else:
            os.mkdir(sb.path("old"))
        # Relative: the message names the absolute form.
        args = ["-console", "-javahome", "old", "-tmpdir", sb.tmp]
        return exe, args, {}, {"dir": sb.path("old")}
    return prepare


def no_runtime(sb):
    return installer(sb), ["-console", "-tmpdir", sb.tmp], {}, {}


def corrupt_payload(sb):
    archive = corrupt_entry(zip_bytes(PAYLOAD), "package/lib/notes.txt")
    exe = installer(sb, archive=archive)
    return exe, console_args(sb), {}, {"exe": exe}


def working_directory_gone(sb):
    # No archive: the application home is the installer's directory, which
    # the version test moves away before the launcher changes into it.
    inst = sb.path("inst")
    exe = make_installer(inst, entries=None)
    jre = make_runtime(sb.path("jre"), sb.record,
                       on_version=f"  [ -d '{inst}' ] && /bin/mv '{inst}' '{inst}.gone'")
    return exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], {}, {"home": inst}


def no_main_class(sb):
    entries = {k: v for k, v in PAYLOAD.items() if k != "quorvel.class"}
    return installer(sb, entries=entries), console_args(sb), {}, {}


# A name no file system takes: one component of 300 bytes.
LONG_NAME = "n" * 300


def name_too_long(sb):
    exe = installer(sb, entries=dict(PAYLOAD, **{"package/" + LONG_NAME: b"long"}))
    return exe, console_args(sb), {}, {"file": "package/" + LONG_NAME}


def runtime_name_too_long(sb):
    # No runtime installed: the payload runtime's was the only one.
    entries = dict(PAYLOAD_RUNTIME, **{"package/jre/lib/" + LONG_NAME: b"long"}, **PAYLOAD)
    exe = installer(sb, entries=entries)
    return exe, ["-console", "-tmpdir", sb.tmp], {}, {"file": "package/jre/lib/" + LONG_NAME}


def no_inode_left(sb):
    # The root, the work directory, quorvel.class and package take the four
    # inodes: package/PackageFormat.jar finds none.
    mount = sb.mount("few", "size=1m,nr_inodes=4")
    args = ["-console", "-javahome", runtime(sb), "-tmpdir", mount.path]
    return installer(sb), args, {}, {"tmp": mount.path, "file": "package/PackageFormat.jar"}


def disk_full(sb):
    # The sizes pass the free-space check, but each small file takes a page
    # of its own: 30 pages hold fewer than the 43 files.
    mount = sb.mount("small", "size=120k")
    entries = dict(PAYLOAD, **{f"package/small/f{i}": b"x" for i in range(40)})
    args = ["-console", "-javahome", runtime(sb), "-tmpdir", mount.path]
    return installer(sb, entries=entries), args, {}, {"tmp": mount.path}


def file_size_limit(sb):
    # package/lib/notes.txt is the only entry above the limit. The signal
    # the limit raises is ignored, so the write fails with EFBIG.
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return installer(sb), console_args(sb), dict(preexec=limit), {"file": "package/lib/notes.txt"}


def write_refused(reason):
    """The message for a file of the work directory (facts: tmp, and file,
    else any) that the system refused for reason."""
    def expected(f):
        file = re.escape(f["file"]) if "file" in f else "[^']+"
        return re.compile(re.escape(f"Error: Could not write '{f['tmp']}/") + WORKDIR_NAME.pattern +
                          "/" + file + re.escape(f"': {reason}.\n" + TMPDIR_USAGE))
    return expected


def space_message(f):
    return ("\nError: There is not enough free disk space in the '{}' temporary directory.\n"
            "{} bytes are required and only {} bytes are available.\n".format(
                f["shown"] if "shown" in f else f["tmp"], f["required"], f["available"])
            + TMPDIR_USAGE)


# The full runtime search looks into the payload for a runtime first.
SEARCHED = stdout_of("checking_disk_space", "checking_java", "unzipping_java_files")

ROWS = [
    Row("no executable path", no_exec_path, 1,
        lambda f: "Error: Could not resolve the absolute path of this application.\n", "", "none",
        root=True),
    Row("help requested", help_request, 0, lambda f: USAGE, "", "none"),
    Row("command-line error", bad_option, 1,
        lambda f: "Error: '-bogus' is not a valid argument.\n" + USAGE, "", "none"),
    Row("no display, DISPLAY unset", no_display(None), 1, lambda f: NO_X11.format(":0.0"),
        "Connecting to X11 server ':0.0'.\n", "none"),
    Row("no display named by DISPLAY", no_display(":97"), 1, lambda f: NO_X11.format(":97"),
        "Connecting to X11 server ':97'.\n", "none"),
    Row("no temporary directory", unusable_var_tmp, 1,
        lambda f: NO_TMPDIR.format("/var/tmp/") + TMPDIR_USAGE, stdout_of("checking_disk_space"),
        "none", root=True),
    Row("no name for the work directory", no_name_for_workdir, 1,
        lambda f: NO_TMPDIR.format(f["shown"]) + TMPDIR_USAGE, stdout_of("checking_disk_space"),
        "none", root=True),
    Row("file system query fails", statvfs_fails, 1,
        lambda f: NO_TMPDIR.format(f["tmp"]) + TMPDIR_USAGE, stdout_of("checking_disk_space"),
        "empty"),
    Row("not enough free space", not_enough_space, 1, lambda f: space_message(dict(f, shown="small")),
        stdout_of("checking_disk_space"), "empty", root=True),
    Row("one byte short of the free space", one_byte_short, 1, space_message,
        stdout_of("checking_disk_space"), "empty", root=True),
    Row("-javahome without a runtime", unusable_javahome(None), 1,
        lambda f: re.compile(re.escape(
            "Error: Could not find the required version of the Java(TM) 2 Runtime Environment "
            f"in '{f['dir']}'.\n") + JAVA_USAGE.pattern),
        SEARCHED, "empty"),
    Row("-javahome with an unsupported version", unusable_javahome("17.0.2"), 1,
        lambda f: re.compile(re.escape(
            "Error: Could not find the required version of the Java(TM) 2 Runtime Environment "
            f"in '{f['dir']}'.\n") + JAVA_USAGE.pattern),
        SEARCHED, "empty"),
    Row("no runtime found", no_runtime, 1,
        lambda f: re.compile(re.escape(
            "Error: Could not find the required version of the Java(TM) 2 Runtime Environment.\n")
            + JAVA_USAGE.pattern),
        SEARCHED, "empty"),
    Row("extraction fails", corrupt_payload, 1,
        lambda f: f"Error: The '{f['exe']}' file appears to be corrupted.\n",
        stdout_of("checking_disk_space", "checking_java", "unzipping_files"), "filled"),
    Row("name too long for the file system", name_too_long, 1, write_refused("File name too long"),
        stdout_of("checking_disk_space", "checking_java", "unzipping_files"), "filled"),
    Row("payload runtime name too long for the file system", runtime_name_too_long, 1,
        write_refused("File name too long"), SEARCHED, "filled"),
    Row("no inode left during extraction", no_inode_left, 1, write_refused("No space left on device"),
        stdout_of("checking_disk_space", "checking_java", "unzipping_files"), "filled", root=True),
    Row("disk full during extraction", disk_full, 1, write_refused("No space left on device"),
        stdout_of("checking_disk_space", "checking_java", "unzipping_files"), "filled", root=True),
    Row("file size limit during extraction", file_size_limit, 1, write_refused("File too large"),
        stdout_of("checking_disk_space", "checking_java", "unzipping_files"), "filled"),
    Row("working directory cannot be changed", working_directory_gone, 1,
        lambda f: f"Error: Could set working directory to '{f['home']}'.\n",
        stdout_of("checking_disk_space", "checking_java"), "empty"),
    Row("main class missing", no_main_class, 1,
        lambda f: "Error: There are no files requiring installation.\n", FULL_RUN, "none"),
]


class FailureTable(unittest.TestCase):
    def test_rows(self):
        if os.path.exists("/usr/j2se"):
            self.skipTest("an installed runtime in /usr/j2se")
        rows = [r for r in ROWS if is_root() or not r.root]
        runs = run_prepared(self, [r.prepare for r in rows])
        for row, (sb, facts, result) in zip(rows, runs):
            with self.subTest(row.name):
                expected = row.err(facts)
                if isinstance(expected, re.Pattern):
                    self.assertRegex(result.err, "^" + expected.pattern + "$")
                else:
                    self.assertEqual(result.err, expected)
                self.assertEqual(result.out, row.out)
                self.assertEqual(result.status, row.status)
                self.assertEqual(self.workdir_state(facts["tmp"]), row.workdir)
                self.assertFalse(sb.java_started(), "java ran")

    @staticmethod
    def workdir_state(tmp):
        names = [n for n in os.listdir(tmp) if n.startswith("setup")]
        if not names:
            return "none"
        assert len(names) == 1, names
        path = os.path.join(tmp, names[0])
        assert os.stat(path).st_mode & 0o777 == 0o700
        return "filled" if os.listdir(path) else "empty"


if __name__ == "__main__":
    unittest.main()
