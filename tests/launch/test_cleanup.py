"""The work directory goes whatever the installer left in it and whatever the
state of standard output: trees deeper than PATH_MAX after a run that ends
with status 0, and a SIGTERM while standard output is a pipe nobody reads;
but a file system the installer mounted in it is neither entered nor
removed."""

import os
import signal
import subprocess
import unittest

from launchlib import PAYLOAD, Sandbox, base_env, is_root, make_installer, make_runtime, \
    remove_lock_file, run, wait_for, FULL_RUN, kill_group

# Builds, in the working directory (the work directory), a chain of levels
# directories of 200-byte names, relative to the one before (the paths are
# too long for the host), with a file at each level and, at the bottom,
# links to a file and a directory outside.
DEEP_TREE = """
import os, sys
outside, levels = sys.argv[1], int(sys.argv[2])
name = "n" * 200
for level in range(levels):
    os.mkdir(name, 0o700)
    with open("file", "w") as f:
        f.write("x")
    os.chdir(name)
os.symlink(os.path.join(outside, "precious"), "to-file")
os.symlink(outside, "to-dir")
"""


def blocked_writing(group, launcher):
    """Whether a process of group (the launcher, else another) waits in a
    pipe write."""
    for name in os.listdir("/proc"):
        if not name.isdigit() or (int(name) == group) != launcher:
            continue
        try:
            if os.getpgid(int(name)) != group:
                continue
            with open(f"/proc/{name}/wchan") as f:
                if f.read().endswith("pipe_write"):
                    return True
        except (ProcessLookupError, FileNotFoundError):
            pass
    return False


class Copy:
    """An installer copy of its own, its runtime running on_run, in a sandbox."""

    def __init__(self, test, on_run):
        self.sb = Sandbox()
        test.addCleanup(self.sb.close)
        self.exe = make_installer(self.sb.path("inst"), entries=PAYLOAD)
        test.addCleanup(remove_lock_file, self.exe)
        self.jre = make_runtime(self.sb.path("jre"), self.sb.record, on_run=on_run)
        self.args = ["-console", "-javahome", self.jre, "-tmpdir", self.sb.tmp]


class DeepTrees(unittest.TestCase):
    def test_trees_deeper_than_path_max_go_after_a_good_run(self):
        for levels in (30, 100, 1100):
            with self.subTest(levels=levels):
                sb = Sandbox()
                self.addCleanup(sb.close)
                outside = sb.path("outside")
                os.mkdir(outside)
                with open(os.path.join(outside, "precious"), "w") as f:
                    f.write("precious")
                script = sb.path("deep.py")
                with open(script, "w") as f:
                    f.write(DEEP_TREE)
                c = Copy(self, on_run=f"/usr/bin/python3 {script} {outside} {levels} || exit 9")
                result = run(c.exe, c.args, c.sb)
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(result.out, FULL_RUN)
                self.assertEqual(c.sb.leftovers(), [])
                with open(os.path.join(outside, "precious")) as f:
                    self.assertEqual(f.read(), "precious")


@unittest.skipUnless(is_root(), "mounting needs root")
class MountInWorkDirectory(unittest.TestCase):
    """Regression: a work directory holding a bind mount had the mounted tree
    emptied. The installer binds a file system into its work directory: the
    launcher deletes everything else and leaves the mount and its files."""

    def test_bound_file_system_is_kept(self):
        # Java runs in the work directory, two levels below the sandbox.
        c = Copy(self, on_run="/bin/mkdir mnt && /usr/bin/mount --bind ../../outside mnt || exit 9")
        outside = c.sb.mount("outside", "size=1m,mode=700").path
        os.mkdir(os.path.join(outside, "sub"))
        with open(os.path.join(outside, "sub", "precious"), "w") as f:
            f.write("precious")
        self.addCleanup(self.unmount_bound, c.sb)  # runs before the sandbox goes
        result = run(c.exe, c.args, c.sb)
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(result.out, FULL_RUN)
        (workdir,) = c.sb.workdirs()
        self.assertEqual(os.listdir(os.path.join(c.sb.tmp, workdir)), ["mnt"])
        with open(os.path.join(c.sb.tmp, workdir, "mnt", "sub", "precious")) as f:
            self.assertEqual(f.read(), "precious")

    @staticmethod
    def unmount_bound(sb):
        for workdir in sb.workdirs():
            mnt = os.path.join(sb.tmp, workdir, "mnt")
            if os.path.ismount(mnt):
                subprocess.run(["umount", "-l", mnt], check=False)


class StalledOutput(unittest.TestCase):
    """Standard output a pipe whose reader never reads, full when the SIGTERM
    comes: the launcher ends with 255 and leaves no work directory."""

    def test_sigterm_with_standard_output_full(self):
        cases = [
            # The launcher itself is blocked writing its first status line,
            # before there is a work directory.
            ("launcher blocked", ":", True),
            # The java child has filled the pipe and waits in its write; the
            # launcher waits for the child.
            ("java filled it", "/usr/bin/head -c 4000000 /dev/zero", False),
        ]
        for what, on_run, prefill in cases:
            with self.subTest(what):
                c = Copy(self, on_run=on_run + "; /bin/sleep 30")
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                if prefill:
                    os.set_blocking(write_end, False)
                    try:
                        while True:
                            os.write(write_end, b"." * 4096)
                    except BlockingIOError:
                        pass
                    os.set_blocking(write_end, True)
                with open(c.sb.path("err"), "wb") as err:
                    proc = subprocess.Popen([c.exe] + c.args, stdin=subprocess.DEVNULL,
                                            stdout=write_end, stderr=err, cwd=c.sb.root,
                                            env=base_env(c.sb), start_new_session=True)
                os.close(write_end)
                self.addCleanup(kill_group, proc)
                self.assertTrue(wait_for(lambda: blocked_writing(proc.pid, launcher=prefill)),
                                "output not stalled")
                self.assertEqual(c.sb.workdirs() == [], prefill)
                proc.send_signal(signal.SIGTERM)
                # Bounded, so that a launcher blocked for good fails the test.
                self.assertEqual(proc.wait(30), 255)
                self.assertEqual(c.sb.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
