"""The command line of mkinstaller.py: the options of the table of
settings and the tool's own, each a call into the package."""

import argparse
import sys

from .area import escape
from .checks import check_profile, profile_fields
from .errors import Refused
from .elf import glibc_version
from .installer import (check_installer, launcher_glibc, make_installer, shipped_launcher,
                        write_launcher)
from .profile import describe_profile, describe_start
from .settings import LIST_KINDS, SETTINGS
from .version import VERSION

# The settings the tool takes, in the table's order.
OPTIONS = [s for s in SETTINGS if s.option]


def add_settings(parser):
    """The options of the settings: a flag's value is "1", a list's elements
    are given one an option, the others take their record's value (the
    texts' a messages file)."""
    group = parser.add_argument_group("profile settings, written into the launcher's area")
    for s in OPTIONS:
        kwargs = dict(dest=s.key, help=s.meaning.replace("`", "").replace("%", "%%"))
        if s.kind == "flag":
            kwargs.update(action="store_const", const="1")
        else:
            kwargs.update(metavar=s.metavar)
        if s.kind in LIST_KINDS:
            kwargs.update(action="append")
        group.add_argument(s.option, **kwargs)


def chosen_settings(args):
    """The settings given, as records; a list is one record, an element a line."""
    chosen = {}
    for s in OPTIONS:
        value = getattr(args, s.key)
        if value is not None:
            chosen[s.key] = "\n".join(v for v in value if v) if s.kind in LIST_KINDS else value
    return chosen


def parser_of():
    parser = argparse.ArgumentParser(description="Make or check a self-extracting installer.")
    parser.add_argument("--version", action="version", version="%(prog)s " + VERSION)
    parser.add_argument("--launcher", help="the setup binary, without an archive")
    parser.add_argument("--arch", help="instead of --launcher: the launcher that ships for this "
                        "Java architecture (amd64, aarch64, ...)")
    parser.add_argument("--launcher-for", metavar="ARCH",
                        help="print the path of the launcher that ships for ARCH and exit")
    parser.add_argument("--payload", help="the payload directory (quorvel.class at its root); "
                        "without it, the launcher with its settings is written")
    parser.add_argument("--output", help="the installer (or launcher) file to write")
    parser.add_argument("--keep-debug-info", action="store_true",
                        help="keep the launcher's debug information and symbol table in the "
                        "installer (without it they are left out)")
    parser.add_argument("--check", metavar="INSTALLER",
                        help="verify an installer, print its profile and exit")
    parser.add_argument("--quiet", action="store_true",
                        help="with --check: print the verdict line alone, not the profile "
                        "(as a build does)")
    parser.add_argument("--check-profile", nargs="+", metavar="NAME=VALUE",
                        help="refuse a launcher profile (min, max, grace) that makes no sense")
    add_settings(parser)
    return parser


def runtime_glibc_line(profile, floor):
    """What the payload runtime asks of the host's C library, beside what the
    launcher asks."""
    need = profile.get("runtime_glibc")
    return "payload runtime glibc: %s" % (
        "%s or later (the launcher: %s)" % (need, floor or "any") if need else "none needed")


def warn_about_runtime(profile, floor):
    """On stderr: the payload runtime will not run where the launcher does."""
    need = profile.get("runtime_glibc", "")
    if glibc_version(need) > glibc_version(floor):
        print("mkinstaller: warning: package/jre needs glibc %s or later, the launcher only "
              "%s: on a host with an older C library that runtime cannot run (a launcher with a "
              "version range takes an installed Java there)" % (need, floor or "none"),
              file=sys.stderr)


def print_profile(profile, floor):
    print("profile: %s" % describe_profile(profile))
    print("java: %s" % describe_start(profile))
    print("title: %s" % (profile.get("title") or "the catalog's, in the user's language"))
    print("download address: %s" % profile.get("download_url", "?"))
    print(runtime_glibc_line(profile, floor))
    for key, value in profile.items():
        print("  %s=%s" % (key, escape(value)))


def run(parser, args):
    """Does what args ask; returns the exit status or raises Refused."""
    if args.check_profile:
        check_profile(profile_fields(args.check_profile))
        return 0
    if args.check:
        count, profile = check_installer(args.check)
        print("%s: %d entries, all readable, all CRCs right" % (args.check, count))
        if not args.quiet:
            print_profile(profile, launcher_glibc(args.check))
        return 0
    if args.launcher_for:
        print(shipped_launcher(args.launcher_for))
        return 0
    if args.arch:
        if args.launcher:
            parser.error("give --launcher or --arch, not both")
        args.launcher = shipped_launcher(args.arch)
    if not (args.launcher and args.output):
        parser.error("--launcher and --output are required (or --check)")
    if not args.payload:
        profile = write_launcher(args.launcher, args.output, chosen_settings(args))
        print("%s: launcher: %s" % (args.output, describe_profile(profile)))
        return 0
    count, profile = make_installer(args.launcher, args.payload, args.output,
                                    chosen_settings(args), args.keep_debug_info)
    warn_about_runtime(profile, launcher_glibc(args.launcher))
    print("%s: %d entries; launcher: %s" % (args.output, count, describe_profile(profile)))
    return 0


def refuse(text):
    """Prints the refusal text as one line: each character that is not
    printable (a newline, an escape) in a value it quotes is shown as repr
    shows it."""
    shown = "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)
    print("mkinstaller: error: %s" % shown, file=sys.stderr)
    return 1


def main(argv):
    parser = parser_of()
    args = parser.parse_args(argv)
    try:
        return run(parser, args)
    except Refused as e:
        return refuse(str(e))
    except OSError as e:
        # A file that vanished or cannot be read or written: one line, no trace.
        where = " (%s)" % e.filename if e.filename else ""
        return refuse("%s%s" % (e.strerror or e, where))
