"""Damaged and hostile installers through the real binary: each is refused
before Java starts, with the corrupted-installer message and status 1, and
nothing is written outside the work directory. Sound installers that look
odd (names rewritten in the other encoding, UTF-8 names under Japanese
locales, a planted lock path) still run."""

import io
import os
import struct
import unittest
import zipfile
from dataclasses import dataclass
from typing import Callable

from launchlib import (FULL_RUN, PAYLOAD, PAYLOAD_RUNTIME, TMPDIR_USAGE, USAGE, Sandbox, another_accounts_group,
                       is_root, lock_file, make_installer, make_runtime, parallel, remove_lock_file, run, stdout_of,
                       users_own_group, zip_bytes)
from zip_testing import CENTRAL_HEADER, LOCAL_HEADER, Archive  # on the path launchlib sets

CORRUPTED = "Error: The '{}' file appears to be corrupted.\n"
# The last entry of PAYLOAD in archive order.
NOTES = 2
NOTES_NAME = b"package/lib/notes.txt"


def edited(change):
    """The payload's archive with change(Archive) applied."""
    a = Archive(zip_bytes(PAYLOAD))
    change(a)
    return a.bytes()


def local_name(name):
    """An edit giving the last entry the name (same length) in its local
    header only."""
    def change(a):
        start = a.loc(NOTES) + LOCAL_HEADER
        a.data[start:start + len(name)] = name
    return change


def same_data_twice():
    """A fourth entry whose central header names the third one and points at
    its local header: one entry's data extracted twice."""
    a = Archive(zip_bytes(dict(PAYLOAD, **{"package/lib/other.txt": b"other\n"})))
    name = a.cen[3] + CENTRAL_HEADER
    a.data[name:name + len(NOTES_NAME)] = NOTES_NAME
    a.put(a.cen[3] + 42, "<I", a.loc(NOTES))
    return a.bytes()


def names_in_both(a, i, name):
    """Gives entry i the name (same length) in both of its headers."""
    for start in (a.cen[i] + CENTRAL_HEADER, a.loc(i) + LOCAL_HEADER):
        a.data[start:start + len(name)] = name


def bad_signature_beside_runtime():
    """A payload runtime, then the payload with the last entry's local header
    signature spoilt: damage outside package/jre that the payload runtime's
    extraction meets."""
    a = Archive(zip_bytes(dict(PAYLOAD_RUNTIME, **PAYLOAD)))
    a.put(a.loc(len(PAYLOAD_RUNTIME) + NOTES), "<B", ord("X"))
    return a.bytes()


@dataclass
class Row:
    name: str
    archive: Callable  # () -> archive bytes
    out: str
    workdir: str  # "empty" or "filled"
    beside: bool = False  # an unpacked payload lies beside the installer
    payload_runtime: bool = False  # no -javahome: the payload's runtime is the only one


AT_OPEN = stdout_of("checking_disk_space")
AT_EXTRACTION = stdout_of("checking_disk_space", "checking_java", "unzipping_files")
AT_RUNTIME_EXTRACTION = stdout_of("checking_disk_space", "checking_java", "unzipping_java_files")

ROWS = [
    Row("local header with a bad signature",
        lambda: edited(lambda a: a.put(a.loc(1), "<B", ord("X"))), AT_EXTRACTION, "filled"),
    Row("local header with a bad signature beside the payload runtime", bad_signature_beside_runtime,
        AT_RUNTIME_EXTRACTION, "filled", payload_runtime=True),
    Row("local header beyond the end of the file",
        lambda: edited(lambda a: a.put(a.cen[NOTES] + 42, "<I", 0x7FFFFFF0)), AT_EXTRACTION, "filled"),
    Row("END count one too low",
        lambda: edited(lambda a: (a.add(a.end + 8, "<H", -1), a.add(a.end + 10, "<H", -1))),
        AT_OPEN, "empty"),
    Row("name holding a NUL byte",
        lambda: edited(lambda a: names_in_both(a, NOTES, b"package/lib/\0otes.txt")), AT_OPEN, "empty"),
    Row("local name differing from the central one",
        lambda: edited(local_name(b"package/lib/NOTES.txt")), AT_OPEN, "empty"),
    Row("entry data running over the next local header",
        lambda: edited(lambda a: a.add(a.cen[0] + 20, "<I", 40)), AT_OPEN, "empty"),
    Row("two central headers for one local header", lambda: same_data_twice(), AT_OPEN, "empty"),
    Row("entry data running into the central directory",
        lambda: edited(lambda a: a.add(a.cen[NOTES] + 20, "<I", 40)), AT_OPEN, "empty"),
    Row("download cut off before the END record, payload beside it",
        lambda: zip_bytes(PAYLOAD)[:200], AT_OPEN, "empty", beside=True),
    Row("a byte behind the END record",
        lambda: zip_bytes(PAYLOAD) + b"\0", AT_OPEN, "empty"),
    # Regression: a classic run's tree was swept by a later launcher for the
    # marker its payload carried.
    Row("the work directory's marker at the root",
        lambda: zip_bytes(dict(PAYLOAD, **{".workdir.lock": b""})), AT_OPEN, "empty"),
    Row("a directory of the marker's name at the root",
        lambda: zip_bytes(dict(PAYLOAD, **{".workdir.lock/notes": b""})), AT_OPEN, "empty"),
]


def tree(root, skip):
    """Every path under root except those under skip."""
    found = set()
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(top, d) not in skip]
        found.update(os.path.join(top, n) for n in dirs + files)
    return found


class HostileInstallers(unittest.TestCase):
    def test_rows(self):
        prepared = [self.prepare(r) for r in ROWS]
        results = parallel(lambda p: run(p[1], p[2], p[0]), prepared)
        for row, (sb, exe, _, before), result in zip(ROWS, prepared, results):
            with self.subTest(row.name):
                self.assertEqual(result.err, CORRUPTED.format(exe))
                self.assertEqual(result.out, row.out)
                self.assertEqual(result.status, 1)
                self.assertFalse(sb.java_started(), "java ran")
                workdirs = sb.workdirs()
                self.assertEqual(len(workdirs), 1)
                workdir = os.path.join(sb.tmp, workdirs[0])
                self.assertEqual("filled" if os.listdir(workdir) else "empty", row.workdir)
                after = tree(sb.root, {workdir}) - {workdir}
                written = {p for p in after - before
                           if not os.path.basename(p).startswith(("out.", "err."))}
                self.assertEqual(written, set(), "written outside the work directory")

    def prepare(self, row):
        sb = Sandbox()
        self.addCleanup(sb.close)
        exe = make_installer(sb.path("inst"), archive=row.archive())
        self.addCleanup(remove_lock_file, exe)
        if row.beside:
            for name, data in PAYLOAD.items():
                os.makedirs(os.path.dirname(sb.path("inst", name)), exist_ok=True)
                with open(sb.path("inst", name), "wb") as f:
                    f.write(data)
        args = ["-console", "-tmpdir", sb.tmp]
        if not row.payload_runtime:
            args += ["-javahome", make_runtime(sb.path("jre"), sb.record)]
        return sb, exe, args, tree(sb.root, set())

    @unittest.skipUnless(is_root(), "needs a small tmpfs")
    def test_entry_above_2_gib_counts_in_full(self):
        # Taken as a signed size it would make the requirement shrink by
        # 256 MiB and pass the check.
        sb = Sandbox()
        self.addCleanup(sb.close)
        mount = sb.mount("small", "size=1m")
        big = 0xF0000000
        exe = make_installer(sb.path("inst"), archive=edited(lambda a: a.put(a.cen[NOTES] + 24, "<I", big)))
        self.addCleanup(remove_lock_file, exe)
        result = run(exe, ["-console", "-javahome", make_runtime(sb.path("jre"), sb.record),
                           "-tmpdir", mount.path], sb)
        required = sum(len(d) for n, d in PAYLOAD.items() if n != NOTES_NAME.decode()) + big + 100000
        self.assertEqual(result.err, "\nError: There is not enough free disk space in the '{}' temporary "
                         "directory.\n{} bytes are required and only {} bytes are available.\n".format(
                             mount.path, required, mount.available()) + TMPDIR_USAGE)
        self.assertEqual(result.status, 1)
        self.assertFalse(sb.java_started())


UNSAFE_TMPDIR = ("Error: '{}' is not a safe temporary directory: another user owns it, "
                 "or others may write to it without the sticky bit.\n")


class UnsafeTemporaryDirectory(unittest.TestCase):
    """Directories where another user could rename the work directory away
    and put another in its place while the installer runs are refused, and
    the message says why."""

    ROWS = [  # name, mode, owner (None: this user), group (None: as made)
        ("shared without the sticky bit", 0o777, None, None),
        ("writable by a group others belong to", 0o770, None, another_accounts_group()),
        ("another user's, private", 0o700, 65534, None),
        ("another user's, shared with the sticky bit", 0o1777, 65534, None),
    ]

    def test_refused_as_unsafe(self):
        sb = Sandbox()
        self.addCleanup(sb.close)
        exe = make_installer(sb.path("inst"))
        self.addCleanup(remove_lock_file, exe)
        jre = make_runtime(sb.path("jre"), sb.record)
        for name, mode, owner, group in self.ROWS:
            with self.subTest(name):
                if (owner, group) != (None, None) and not is_root():
                    self.skipTest("needs root to give a directory away")
                candidate = sb.path(name.replace(" ", "-"))
                os.mkdir(candidate)
                os.chmod(candidate, mode)
                os.chown(candidate, -1 if owner is None else owner, -1 if group is None else group)
                result = run(exe, ["-console", "-javahome", jre, "-tmpdir", candidate], sb)
                self.assertEqual(result.err, UNSAFE_TMPDIR.format(candidate) + USAGE)
                self.assertEqual(result.status, 1)
                self.assertEqual(os.listdir(candidate), [])
                self.assertFalse(sb.java_started())

    def test_runs_where_only_the_user_may_replace_entries(self):
        own = users_own_group()
        cases = [  # name, mode, group (None: as made), needs root
            ("shared with the sticky bit", 0o1777, None, False),
            ("writable by a group others belong to, sticky", 0o1770, another_accounts_group(), True),
            ("writable by the user's own group", 0o770, own, False),
        ]
        for name, mode, group, needs_root in cases:
            with self.subTest(name):
                if needs_root and not is_root():
                    self.skipTest("needs root to give a directory to a group")
                if name.endswith("own group") and own is None:
                    self.skipTest("this user's group has other members")
                sb = Sandbox()
                self.addCleanup(sb.close)
                shared = sb.path("shared")
                os.mkdir(shared)
                os.chmod(shared, mode)
                os.chown(shared, -1, -1 if group is None else group)
                exe = make_installer(sb.path("inst"))
                self.addCleanup(remove_lock_file, exe)
                jre = make_runtime(sb.path("jre"), sb.record)
                result = run(exe, ["-console", "-javahome", jre, "-tmpdir", shared], sb)
                self.assertEqual((result.status, result.err), (0, ""))


class RestrictiveUmask(unittest.TestCase):
    """Regression: a umask without the owner's bits broke every run (0277:
    the work directory unwritable; 0777 as root: a tree of mode 000). The
    launcher's own directories and files keep the owner's bits; the
    installer gets the user's umask."""

    def test_runs(self):
        cases = [(0o277, 65534 if is_root() else None)] + ([(0o777, None)] if is_root() else [])
        results = parallel(self.start, cases)
        for (mask, uid), (sb, lock, result) in zip(cases, results):
            with self.subTest(umask=oct(mask), uid=uid):
                self.assertEqual((result.status, result.err), (0, ""))
                self.assertEqual(sb.recorded("umask"), ["%04o" % mask])
                self.assertEqual(sb.recorded("mode"), ["700"])
                self.assertEqual(sb.recorded("modes"), ["700", "700", "700"])
                self.assertEqual(sb.recorded("lockmode"), ["600"])
                self.assertEqual(sb.workdirs(), [])
                self.assertFalse(os.path.exists(lock))

    def start(self, case):
        mask, uid = case
        sb = Sandbox()
        self.addCleanup(sb.close)
        exe = make_installer(sb.path("inst"))
        st = os.stat(exe)
        lock = "/var/tmp/Setup.%d.%d.%d" % (st.st_dev, st.st_ino, os.geteuid() if uid is None else uid)
        self.addCleanup(lambda: os.path.exists(lock) and os.unlink(lock))
        jre = make_runtime(sb.path("jre"), sb.record, on_run=(
            'umask > "$R/umask"\n'
            f"/usr/bin/stat -c %a package package/lib quorvel.class > \"$R/modes\"\n"
            f"/usr/bin/stat -c %a '{lock}' > \"$R/lockmode\""))
        if uid is not None:
            for top, dirs, files in os.walk(sb.root):
                for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.chown(name, uid, uid)

        def as_user():
            if uid is not None:
                os.setgroups([])
                os.setgid(uid)
                os.setuid(uid)
            os.umask(mask)
        return sb, lock, run(exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp], sb, preexec=as_user)


def recoded_central_name(data, name):
    """The archive with the central copy of name (a UTF-8 local name) rewritten
    in CP437 without the UTF-8 flag, as some tools leave it."""
    a = Archive(data)
    out = bytearray(a.data[:a.cen[0]])
    for k in a.cen:
        nlen, elen, clen = a.get(k + 28, "<HHH")
        header = bytearray(a.data[k:k + CENTRAL_HEADER])
        rest = k + CENTRAL_HEADER + nlen
        stored = bytes(a.data[k + CENTRAL_HEADER:rest])
        if stored == name.encode("utf-8"):
            stored = name.encode("cp437")
            struct.pack_into("<H", header, 8, struct.unpack_from("<H", header, 8)[0] & ~0x800)
            struct.pack_into("<H", header, 28, len(stored))
        out += header + stored + a.data[rest:rest + elen + clen]
    end = bytearray(a.data[a.end:])
    struct.pack_into("<I", end, 12, len(out) - a.cen[0])
    return bytes(out + end)


def utf8_flag_in_central_header_only(data, name):
    """The archive with bit 11 cleared in the local header of name, whose
    bytes stay the same in both headers, as some writers leave it."""
    a = Archive(data)
    for i, k in enumerate(a.cen):
        nlen = struct.unpack_from("<H", a.data, k + 28)[0]
        if bytes(a.data[k + 46:k + 46 + nlen]) == name.encode("utf-8"):
            flags = a.loc(i) + 6
            a.put(flags, "<H", struct.unpack_from("<H", a.data, flags)[0] & ~0x800)
    return a.bytes()


class SoundInstallers(unittest.TestCase):
    """Full runs that must go on as before."""

    def test_runs(self):
        cases = [self.recoded_names, self.utf8_flag_in_one_header, self.fifo_at_lock_path]
        cases += [self.japanese(lang) for lang in ("ja_JP.UTF-8", "ja_JP.SJIS")]
        prepared = [c() for c in cases]
        results = parallel(lambda p: run(p[1], p[2], p[0], **p[3]), prepared)
        for (sb, _, _, _, check), result in zip(prepared, results):
            with self.subTest(check.__doc__):
                self.assertEqual((result.status, result.err), (0, ""))
                self.assertTrue(sb.java_started(), "java did not run")
                check(sb, result)

    def start(self, entries=PAYLOAD, archive=None, folder="inst", on_run=":"):
        sb = Sandbox()
        self.addCleanup(sb.close)
        exe = make_installer(sb.path(folder), entries=entries, name="inst", archive=archive)
        self.addCleanup(remove_lock_file, exe)
        jre = make_runtime(sb.path("jre"), sb.record, on_run=on_run)
        return sb, exe, ["-console", "-javahome", jre, "-tmpdir", sb.tmp]

    def named_entry_extracted(self, rewrite, label):
        """An installer whose package/caf\u00e9.txt has its headers changed by
        rewrite(archive, name), and a check that it runs and the entry is
        extracted under its name."""
        name = "package/caf\u00e9.txt"
        data = zip_bytes(dict(PAYLOAD, **{name: b"coffee\n"}))
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            assert z.getinfo(name).flag_bits & 0x800
        sb, exe, args = self.start(archive=rewrite(data, name),
                                   on_run=f"[ -f '{name}' ] && : > \"$R/found\"")

        def check(sb, result):
            self.assertEqual(result.out, FULL_RUN)
            self.assertIsNotNone(sb.recorded("found"), "the entry was not extracted under its name")
        check.__doc__ = label
        return sb, exe, args, {}, check

    def recoded_names(self):
        return self.named_entry_extracted(recoded_central_name, "central name rewritten in CP437")

    def utf8_flag_in_one_header(self):
        return self.named_entry_extracted(utf8_flag_in_central_header_only,
                                          "UTF-8 flag in the central header only")

    def fifo_at_lock_path(self):
        sb, exe, args = self.start()
        fifo = lock_file(exe)
        os.mkfifo(fifo, 0o600)
        self.addCleanup(os.unlink, fifo)

        def check(sb, result):
            "FIFO planted at the lock path"
            self.assertEqual(result.out, FULL_RUN)
            self.assertTrue(os.path.exists(fifo), "the planted FIFO was removed")
        return sb, exe, args, {}, check

    def japanese(self, lang):
        def prepare():
            name = "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt"
            sb, exe, args = self.start(entries=dict(PAYLOAD, **{name: b"file\n"}),
                                       folder="\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9",
                                       on_run=f"[ -f '{name}' ] && : > \"$R/found\"")
            env = {"PATH": sb.nopath, "LANG": lang}

            def check(sb, result):
                self.assertIsNotNone(sb.recorded("found"), "the entry was not extracted")
                home = sb.recorded("cwd")[0]
                self.assertEqual(os.path.dirname(home), sb.tmp)
                self.assertRegex(os.path.basename(home), r"^inst[A-Za-z0-9]{6}$")
                usage = run(exe, ["-bogus"], sb, env=env)
                self.assertEqual(usage.status, 1)
                self.assertIn(b"'inst' [-options]", usage.raw_err)
                self.assertNotIn("\u30c9".encode(), usage.raw_err)
            check.__doc__ = "UTF-8 names under " + lang
            return sb, exe, args, dict(env=env), check
        return prepare


if __name__ == "__main__":
    unittest.main()
