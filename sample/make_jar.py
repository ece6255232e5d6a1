#!/usr/bin/env python3
"""Makes a jar with the JDK's jar tool whose bytes depend on the names and
bytes of its files alone: every file under DIR in name order (the file
system's listing order would show otherwise), every entry dated as the
installer's entries are (SOURCE_DATE_EPOCH, or the installer tool's fixed
time).  With --no-manifest the jar is a plain ZIP.

    make_jar.py [--no-manifest] JAR_TOOL OUTPUT DIR
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import setupkit  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser(description="Make a jar that is the same on every build.")
    parser.add_argument("--no-manifest", action="store_true", help="a plain ZIP, no manifest")
    parser.add_argument("jar_tool")
    parser.add_argument("output")
    parser.add_argument("dir")
    args = parser.parse_args(argv)
    try:
        date = "%04d-%02d-%02dT%02d:%02d:%02dZ" % setupkit.entry_time()
        # The payload's walk: names in a stable order, unreadable parts refused.
        files = sorted(name for name, _ in setupkit.collect_payload(args.dir)
                       if not name.endswith("/"))
    except setupkit.Refused as e:
        print("make_jar: error: %s" % e, file=sys.stderr)
        return 1
    if not files:
        print("make_jar: error: %s holds no files" % args.dir, file=sys.stderr)
        return 1
    command = [args.jar_tool, "--create", "--date=" + date, "--file", args.output]
    if args.no_manifest:
        command.append("--no-manifest")
    for f in files:
        command += ["-C", args.dir, f]
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
