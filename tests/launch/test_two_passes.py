"""The payload runtime is extracted on its own before the whole payload; the
tree must end as one extraction of the whole payload makes it, which a run
with "-javahome" (no payload-runtime step) shows.

Every Java run waits out the launcher's 10 s grace period, so the runs go
side by side in threads."""

import io
import unittest
import warnings
import zipfile

from launchlib import (FULL_RUN, JAVA_ARCH, PAYLOAD, Sandbox, make_installer, make_runtime,
                       parallel, run, stdout_of)

# What the installer's java records: the extracted runtime tree, with each
# file's content but its own (which names the run's record directory).
RECORD_TREE = ('/usr/bin/find package/jre -printf "%y %p\\n" | /usr/bin/sort > "$R/tree"\n'
               '/usr/bin/find package/jre -type f ! -path package/jre/bin/java'
               ' -exec /usr/bin/md5sum {} + | /usr/bin/sort -k2 > "$R/sums"')

# Runtime entries that meet one another, in archive order.
CASES = {
    "file then directory of its name": [("package/jre/x", b"file"), ("package/jre/x/y", b"below")],
    "file twice": [("package/jre/d", b"first"), ("package/jre/d", b"second")],
    "directory entry then file below": [("package/jre/x/", b""), ("package/jre/x/y", b"below")],
}


def archive_entries(sb, entries):
    """The usual payload, a payload runtime whose java records the tree, then
    entries (a list, as names may repeat)."""
    make_runtime(sb.path("bundled"), sb.record, on_run=RECORD_TREE)
    with open(sb.path("bundled", "bin", "java"), "rb") as f:
        script = f.read()
    return (list(PAYLOAD.items()) +
            [(f"package/jre/lib/{JAVA_ARCH}/libjava.so", b""), ("package/jre/bin/java", script)] +
            entries)


def launch_with(entries, named_runtime):
    """Status, output and recorded tree of one run: on a runtime named with
    -javahome, or on the payload runtime."""
    sb = Sandbox()
    try:
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z, warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a name repeated on purpose
            for name, data in archive_entries(sb, entries):
                z.writestr(name, data)
        exe = make_installer(sb.path("inst"), archive=buf.getvalue())
        args = ["-console", "-tmpdir", sb.tmp]
        if named_runtime:
            args += ["-javahome", make_runtime(sb.path("jre"), sb.record, on_run=RECORD_TREE)]
        result = run(exe, args, sb)
        return result, sb.recorded("tree"), sb.recorded("sums")
    finally:
        sb.close()


class TwoPasses(unittest.TestCase):
    def assert_one_pass_tree(self, names):
        runs = [(name, named) for name in names for named in (True, False)]
        results = dict(zip(runs, parallel(lambda r: launch_with(CASES[r[0]], r[1]), runs)))
        for name in names:
            with self.subTest(name):
                one, _, _ = results[(name, True)]
                two, tree, sums = results[(name, False)]
                self.assertEqual((one.status, one.out, one.err), (0, FULL_RUN, ""))
                self.assertEqual((two.status, two.err), (0, ""))
                self.assertEqual(
                    two.out, stdout_of("checking_disk_space", "checking_java", "unzipping_java_files",
                                       "unzipping_files", "executing_java", "performing_cleanup"))
                self.assertEqual((tree, sums), results[(name, True)][1:])

    def test_payload_runtime_tree_is_the_one_pass_tree(self):
        self.assert_one_pass_tree(list(CASES))


if __name__ == "__main__":
    unittest.main()
