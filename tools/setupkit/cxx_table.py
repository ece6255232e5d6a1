"""Writes the launcher's C++ view of the table of settings: a header with the
area's records as an X-macro list and the records of the build's default area.

    python3 -m setupkit.cxx_table --default java_arch=amd64 \
        --default download_url=https://www.java.com/download/ OUTPUT

Every key of settings.BUILD_DEFAULTS takes its default from a --default; the
other records keep the table's.
"""

import argparse
import os
import sys

from setupkit import settings


def field_name(key):
    """The record's field in the launcher's struct Profile: grace_seconds is
    graceSeconds."""
    first, *rest = key.split("_")
    return first + "".join(word.capitalize() for word in rest)


def kind_name(kind):
    """The kind as the launcher's readers and types are named after it
    (ReadVersion, VersionSetting): switch is Switch, onoff is Onoff."""
    return kind.capitalize()


def record_value(value):
    """value escaped as the area's records hold it."""
    return value.replace("\\", "\\\\").replace("\n", "\\n")


# The bytes a C string writes with a letter.
C_ESCAPES = {"\n": "\\n", '"': '\\"', "\\": "\\\\"}


def c_string(text):
    """text as a C string literal: a newline, quote or backslash escaped, and
    every other byte outside printable ASCII written in octal."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        out.append(C_ESCAPES.get(c) or (c if " " <= c <= "~" else "\\%03o" % byte))
    return '"%s"' % "".join(out)


def macro(name, lines):
    """A #define of name whose body is lines, one a line."""
    return "#define %s \\\n%s\n" % (name, " \\\n".join("  " + line for line in lines))


def header(defaults):
    """The header's text for the build's defaults (key to value)."""
    records = [(s, defaults[s.key] if s.key in defaults else s.default) for s in settings.RECORDS]
    return "".join([
        "// Made by tools/setupkit/cxx_table.py from tools/setupkit/settings.py,\n"
        "// the table of the profile's settings: changes belong there.\n"
        "#pragma once\n\n"
        "// Each record of the profile area, in the area's order, as\n"
        "// X(field, key, Kind): the record's field in struct Profile, its key, and\n"
        "// its kind, after which the field's type and its reader are named.\n",
        macro("SETUP_PROFILE_RECORDS(X)",
              ["X(%s, %s, %s)" % (field_name(s.key), c_string(s.key), kind_name(s.kind))
               for s, _ in records]),
        "\n// The records of the build's default area.\n",
        macro("SETUP_PROFILE_DEFAULT_RECORDS",
              [c_string("%s=%s\n" % (s.key, record_value(value))) for s, value in records]),
        "\n// The key prefix of the records of the product's texts.\n",
        "#define SETUP_PROFILE_TEXT_PREFIX %s\n" % c_string(settings.TEXT_PREFIX),
    ])


def parse_defaults(pairs):
    """The --default pairs as a dict; exits naming a key that is no build
    default, or a build default not given."""
    defaults = {}
    for pair in pairs:
        key, equals, value = pair.partition("=")
        if not equals or key not in settings.BUILD_DEFAULTS or key in defaults:
            sys.exit("cxx_table: '%s' is no key=value of a build default %s, once each"
                     % (pair, settings.BUILD_DEFAULTS))
        defaults[key] = value
    missing = [key for key in settings.BUILD_DEFAULTS if key not in defaults]
    if missing:
        sys.exit("cxx_table: no --default for %s" % ", ".join(missing))
    return defaults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--default", action="append", default=[], metavar="KEY=VALUE",
                        help="the build's default of a record (%s)" % ", ".join(settings.BUILD_DEFAULTS))
    parser.add_argument("output", help="the header to write")
    args = parser.parse_args(argv)
    text = header(parse_defaults(args.default))
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
