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
JDK_HOME = os.environ.get("SETUP_JDK_HOME", "")
JAVAC = os.path.join(JDK_HOME, "bin", "javac")

# An installer with a window of its own: it shows a frame, says so once the
# frame is on the screen, and ends.
SWING_INSTALLER = """
public class quorvel {
  public static void main(String[] args) throws Exception {
    javax.swing.JFrame[] frame = new javax.swing.JFrame[1];
    javax.swing.SwingUtilities.invokeAndWait(() -> {
      frame[0] = new javax.swing.JFrame("Acme installer");
      frame[0].setSize(300, 200);
      frame[0].setVisible(true);
    });
    while (!frame[0].isShowing()) Thread.sleep(10);
    System.out.println("frame shown, headless=" + java.awt.GraphicsEnvironment.isHeadless());
    javax.swing.SwingUtilities.invokeAndWait(() -> frame[0].dispose());
    System.exit(0);
  }
}
"""


def run_without_motif(argv, sandbox, display):
    """Runs argv in a mount namespace where every Motif library name leads to
    a file that is no library."""
    libraries = sorted({os.path.realpath(p) for p in glob.glob("/usr/lib/*/libXm.so*")})
    assert libraries, "no Motif library to hide"
    hide = "".join(f"mount --bind /dev/null {p} && " for p in libraries)
    env = base_env(sandbox, DISPLAY=display, PATH="/usr/bin:/bin")
    return subprocess.run(["unshare", "-m", "sh", "-c", f"{hide}exec \"$0\" \"$@\"", *argv],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          cwd=sandbox.root, timeout=120)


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
        # Every Motif library name leads to a file that is no library. With
        # the display fine, the messages name the library, unless the
        # launcher goes on without its status window (a range, by default):
        # then Java starts as in window mode and the lines stay on the
        # terminal. A display that does not open ends the run still.
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        server = XServer()
        self.addCleanup(server.close)
        jre = make_runtime(sandbox.path("jre"), sandbox.record, version="17.0.2", status=3)
        motif = ("Error: Cannot find the required Motif binaries.\n"
                 "Check that the LD_LIBRARY_PATH environment variable includes the\n"
                 "directories that contain the Motif binaries\n")
        no_display = ("Error: Cannot connect to X11 server ':99'.\n"
                      "Check that the DISPLAY environment variable is correctly set or try\n"
                      "rerunning this application with the following usage:\n"
                      "    'setup' -console\n")
        went_on = "The Motif libraries cannot be loaded: going on without the status window.\n"
        cases = [
            ("default", [], server.name, 1, motif),
            ("range, turned off", ["--java-min-version", "11", "--windowless-fallback", "off"],
             server.name, 1, motif),
            ("range, no display", ["--java-min-version", "11"], ":99", 1, no_display),
            ("range", ["--java-min-version", "11"], server.name, 3, went_on),  # last: Java runs
        ]
        for label, settings, display, status, err in cases:
            with self.subTest(label):
                launcher = launchlib.stamp_launcher(sandbox.path("setup-" + label), *settings) \
                    if settings else launchlib.SETUP
                exe = make_installer(sandbox.path("inst-" + label), launcher=launcher)
                self.addCleanup(launchlib.remove_lock_file, exe)
                done = run_without_motif([exe, "-javahome", jre, "-tmpdir", sandbox.tmp],
                                         sandbox, display)
                self.assertEqual((done.returncode, done.stderr), (status, err))
                connecting = f"Connecting to X11 server '{display}'.\n"
                if status != 3:
                    self.assertEqual(done.stdout, connecting)
                    self.assertFalse(sandbox.java_started())
                    continue
                self.assertEqual(done.stdout, connecting + launchlib.MODERN_FULL_RUN)
                args = sandbox.recorded("args")
                self.assertEqual(args[-1], "quorvel")  # no -nodisplay
                self.assertNotIn("-Djava.awt.headless=true", args)
        self.assertEqual(server.xdotool("search", "--classname", "popup"), [])

    @unittest.skipUnless(launchlib.is_root() and os.path.isfile(JAVAC), "needs a mount "
                         "namespace and a JDK")
    def test_swing_installer_opens_its_window_without_motif(self):
        sandbox = Sandbox()
        self.addCleanup(sandbox.close)
        server = XServer()
        self.addCleanup(server.close)
        payload = sandbox.path("payload")
        source = sandbox.path("quorvel.java")
        with open(source, "w") as f:
            f.write(SWING_INSTALLER)
        subprocess.run([JAVAC, "--release", "11", "-d", payload, source], check=True)
        exe = sandbox.path("inst", "swing-installer")
        subprocess.run([sys.executable, launchlib.TOOL, "--launcher", launchlib.SETUP, "--payload",
                        payload, "--output", exe, "--java-min-version", "11"], check=True,
                       stdout=subprocess.DEVNULL)
        self.addCleanup(launchlib.remove_lock_file, exe)
        done = run_without_motif([exe, "-javahome", JDK_HOME, "-tmpdir", sandbox.tmp], sandbox,
                                 server.name)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("frame shown, headless=false\n", done.stdout)
        self.assertTrue(done.stdout.startswith(f"Connecting to X11 server '{server.name}'.\n"
                                               "Checking available disk space...\n"))
        self.assertIn("going on without the status window", done.stderr)
        self.assertEqual(sandbox.workdirs(), [])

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
