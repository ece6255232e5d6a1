"""The window unit tests under helgrind: the event thread and the main thread
must never touch X (or the launcher's own state) without the lock between
them. Exits non-zero with the reports when helgrind finds a race or a lock
order problem."""

import glob
import os
import re
import subprocess
import sys
import tempfile

# Races and misuse of locks; a process that ends while a thread holds a lock
# (every test child ends so) is not a finding.
FINDING = re.compile(r"Possible data race|lock order|unlocked a not-locked|"
                     r"Attempt to re-lock|pthread_\w+ failed")


def main():
    unit_tests = os.environ["UNIT_TESTS"]
    with tempfile.TemporaryDirectory(prefix="helgrind.") as logs:
        done = subprocess.run(
            [os.environ.get("VALGRIND", "valgrind"), "--tool=helgrind", f"--log-file={logs}/%p.log", unit_tests,
             "--gtest_filter=WindowTest.*:LoadX11Test.Connects*:LoadX11Test.LostDisplay*"])
        findings = []
        for log in sorted(glob.glob(f"{logs}/*.log")):
            with open(log, errors="replace") as f:
                text = f.read()
            if FINDING.search(text):
                findings.append(text)
        print(f"{len(glob.glob(f'{logs}/*.log'))} processes checked, {len(findings)} with findings")
        for text in findings:
            print(text)
        return 1 if done.returncode or findings else 0


if __name__ == "__main__":
    sys.exit(main())
