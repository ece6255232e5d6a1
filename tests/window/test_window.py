"""Window mode of the real launcher on a private X server: the status window,
the modal error boxes, and the terminal when no display can be used.

SETUP_SCREENSHOTS=<dir> saves what the screen shows at the interesting
moments (the status window, an error box) as PNG files there."""

import glob
import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launch"))
import launchlib  # noqa: E402
from launchlib import STATUS, Sandbox, base_env, launch, make_installer, make_runtime, run  # noqa: E402
from xserver import Trace, XServer  # noqa: E402

SCREENSHOTS = os.environ.get("SETUP_SCREENSHOTS")


def screenshot(server, name, window):
    if SCREENSHOTS:
        os.makedirs(SCREENSHOTS, exist_ok=True)
        server.screenshot(os.path.join(SCREENSHOTS, name), window)


def lines(text):
    """A message as the window shows it: its lines, without the final newline."""
    return text.rstrip("\n").split("\n")


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.close)
        self.server = XServer()
        self.addCleanup(self.server.close)
        self.trace = Trace(self.server)
        self.addCleanup(self.trace.close)
        self.exe = make_installer(self.sandbox.path("inst"))
        self.addCleanup(launchlib.remove_lock_file, self.exe)

    def start(self, args, **env):
        return launch(self.exe, args + ["-tmpdir", self.sandbox.tmp], self.sandbox,
                      env=base_env(self.sandbox, DISPLAY=self.trace.name, **env))

    def drawn_soon(self, text):
        return launchlib.wait_for(lambda: text in self.trace.drawn())

    def test_status_window_shows_each_progress_line_in_turn(self):
        # The runtime's version answer waits until the test has seen the
        # status line of the runtime check drawn.
        go = os.path.join(self.sandbox.record, "go")
        end = os.path.join(self.sandbox.record, "end")
        jre = make_runtime(self.sandbox.path("jre"), self.sandbox.record,
                           on_version=f"while [ ! -e '{go}' ]; do /bin/sleep 0.01; done",
                           on_run=f"while [ ! -e '{end}' ]; do /bin/sleep 0.01; done")
        proc = self.start(["-javahome", jre])
        status = self.server.wait_for_window("Status_popup")
        self.assertIsNotNone(status, "no status window")
        self.assertTrue(self.drawn_soon(lines(STATUS["checking_java"])[0]), self.trace.drawn())
        open(go, "w").close()
        # The window stays up while java starts (the grace period).
        self.assertTrue(launchlib.wait_for(self.sandbox.java_started))
        self.assertTrue(self.drawn_soon(lines(STATUS["executing_java"])[0]), self.trace.drawn())
        self.assertEqual(self.server.windows("Status_popup"), [status])
        screenshot(self.server, "status-window.png", status)
        # After the grace period the window goes, while the installer runs on.
        self.assertTrue(launchlib.wait_for(lambda: self.trace.destroyed(status)))
        self.assertNotIn(status, self.server.windows("Status_popup"))
        self.assertIsNone(proc.proc.poll())
        open(end, "w").close()
        result = proc.finish()
        self.assertEqual(result.status, 0, result.err)
        # Only the line before the connection is on the terminal.
        self.assertEqual(result.out, f"Connecting to X11 server '{self.trace.name}'.\n")
        self.assertEqual(result.err, "")
        # Lines that follow each other faster than the window is redrawn are
        # not all drawn, but those drawn came in the order of the run.
        shown = [t for t in self.trace.drawn() if t + "\n" in STATUS.values()]
        full = lines(launchlib.FULL_RUN)
        self.assertEqual(shown, sorted(set(shown), key=full.index))

    def test_display_that_goes_away_ends_the_launcher(self):
        end = os.path.join(self.sandbox.record, "end")
        jre = make_runtime(self.sandbox.path("jre"), self.sandbox.record,
                           on_run=f"while [ ! -e '{end}' ]; do /bin/sleep 0.01; done")
        proc = self.start(["-javahome", jre])
        self.assertTrue(launchlib.wait_for(self.sandbox.java_started))
        self.assertIsNotNone(self.server.wait_for_window("Status_popup"))
        self.server.close()
        # Xlib ends the process once the handler has switched to the terminal;
        # the installer, still running, keeps its work directory.
        status = proc.proc.wait(60)
        open(end, "w").close()
        result = proc.finish()
        self.assertEqual(status, 1)
        self.assertEqual(result.out, f"Connecting to X11 server '{self.trace.name}'.\n")
        self.assertEqual(result.err, "")
        self.assertEqual(len(self.sandbox.workdirs()), 1)

    def test_missing_runtime_shows_error_boxes_and_waits_for_ok(self):
        proc = self.start(["-javahome", self.sandbox.path("nowhere")])
        first = self.server.wait_for_window("Error_popup")
        self.assertIsNotNone(first, "no error box")
        screenshot(self.server, "error-box.png", first)
        self.assertIsNone(proc.proc.poll())  # waits for the answer
        self.server.press_return(first)
        second = self.server.wait_for_window("Error_popup", other_than=[first])
        self.assertIsNotNone(second, "no second error box")
        screenshot(self.server, "usage-box.png", second)
        self.assertEqual(self.server.windows("Error_popup"), [second])
        self.assertIsNone(proc.proc.poll())
        self.server.press_return(second)
        result = proc.finish()
        self.assertEqual(result.status, 1)
        self.assertEqual(result.err, "")
        # Each box drew its text, lines in order, and an OK button.
        drawn = self.trace.drawn()
        error = ("Error: Could not find the required version of the Java(TM) 2 Runtime "
                 f"Environment in '{self.sandbox.path('nowhere')}'.")
        usage_first = ("This application needs version 1.4.1 or higher of the Java(TM) 2 "
                       "Runtime")
        usage_last = "    'setup' -javahome <Java(TM) installation directory>"
        order = [drawn.index(t) for t in (error, usage_first, usage_last)]
        self.assertEqual(order, sorted(order), drawn)
        self.assertIn("OK", drawn[order[0]:order[1]])
        self.assertIn("OK", drawn[order[2]:])

    def test_cleanup_line_of_a_signal_follows_the_fallback_to_c(self):
        # A Spanish locale that the C library has and Xlib does not know:
        # the window side puts the process into "C", and the line that a
        # signal prints is from then on the English one.
        locales = self.sandbox.path("locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-c", "-i", "es_ES", "-f", "ISO-8859-1",
                               os.path.join(locales, "es_QQ")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertLessEqual(made.returncode, 1, "localedef failed")
        jre = make_runtime(self.sandbox.path("jre"), self.sandbox.record, on_run="/bin/sleep 30")
        proc = self.start(["-javahome", jre], LC_ALL="es_QQ", LOCPATH=locales)
        self.assertTrue(launchlib.wait_for(self.sandbox.java_started))
        proc.proc.send_signal(signal.SIGTERM)
        result = proc.finish()
        self.assertEqual(result.status, 255, result.err)
        # Spanish before the window side started, English after.
        self.assertEqual(result.out, f"Conectando al servidor de X11 \xab{self.trace.name}\xbb.\n"
                                     + STATUS["performing_cleanup"])
        self.assertEqual(self.sandbox.workdirs(), [])


class WithoutWindowsTest(unittest.TestCase):
    def test_binary_does_not_link_the_toolkit(self):
        dynamic = subprocess.run(["readelf", "-d", launchlib.SETUP], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", dynamic)
        self.assertTrue(needed)
        self.assertEqual([n for n in needed if re.match(r"lib(X11|Xt|Xm)\b", n)], [])

    @unittest.skipUnless(launchlib.is_root(), "needs a mount namespace")
    def test_host_without_motif_reports_on_the_terminal(self):
        # Every Motif library name leads to a file that is no library; the
        # display is fine, so the messages name the library, in every build.
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        server = XServer()
        self.addCleanup(server.close)
        libraries = sorted({os.path.realpath(p) for p in glob.glob("/usr/lib/*/libXm.so*")})
        self.assertTrue(libraries)
        hide = "".join(f"mount --bind /dev/null {p} && " for p in libraries)
        env = base_env(sandbox, DISPLAY=server.name, PATH="/usr/bin:/bin")
        ranged = launchlib.stamp_launcher(sandbox.path("setup-range"), "--java-min-version", "11")
        for label, launcher in (("default", launchlib.SETUP), ("range", ranged)):
            with self.subTest(label):
                exe = make_installer(sandbox.path("inst-" + label), launcher=launcher)
                self.addCleanup(launchlib.remove_lock_file, exe)
                done = subprocess.run(["unshare", "-m", "sh", "-c", f"{hide}exec \"$0\" \"$@\"",
                                       exe, "-tmpdir", sandbox.tmp], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                      cwd=sandbox.root, timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, f"Connecting to X11 server '{server.name}'.\n")
                self.assertEqual(done.stderr,
                                 "Error: Cannot find the required Motif binaries.\n"
                                 "Check that the LD_LIBRARY_PATH environment variable includes "
                                 "the\ndirectories that contain the Motif binaries\n")
        self.assertEqual(server.xdotool("search", "--classname", "popup"), [])

    def test_display_unset_reports_on_the_terminal(self):
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        exe = make_installer(sandbox.path("inst"))
        result = run(exe, ["-tmpdir", sandbox.tmp], sandbox, env=base_env(sandbox))
        self.assertEqual(result.status, 1)
        self.assertEqual(result.out, "Connecting to X11 server ':0.0'.\n")
        self.assertEqual(result.err,
                         "Error: Cannot connect to X11 server ':0.0'.\n"
                         "Check that the DISPLAY environment variable is correctly set or try\n"
                         "rerunning this application with the following usage:\n"
                         "    'setup' -console\n")
        self.assertEqual(sandbox.workdirs(), [])


if __name__ == "__main__":
    unittest.main()
