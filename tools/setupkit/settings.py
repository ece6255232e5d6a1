"""The profile's settings: one row each, the only place a setting is declared.

Every consumer is derived from this table: the launcher's reader and its
default area (tools/setupkit/cxx_table.py writes them at build time), the
tool's options and checks, the arguments of the CMake functions (they ask
`python3 tools/setupkit/settings.py cmake`), and the table of settings in the
README (checked against this one by the tool's tests).

A row's fields:
  key        the record key in the profile area; the rows' order is the order
             of the records in every area (the launcher's default area and
             each one the tool writes), which reproducible installers keep
  kind       how the value reads (KINDS below)
  default    the record's value in the build's default area; a build may
             replace the values of BUILD_DEFAULTS
  option     the tool's option, None when the tool does not take one
  cmake      the argument of the CMake functions, None when there is none
  metavar    what the option's value is called in --help (None for a flag)
  shown      the default as the README's table tells it
  meaning    one line on what the setting does, the tool's --help and the
             README's table
"""

import collections
import sys

Setting = collections.namedtuple(
    "Setting", "key kind default option cmake metavar shown meaning")

# The kinds: the values a record may hold.
#   version   a Java version ("11", "17.0.2", "1.8.0_392"), or empty for none
#   seconds   a whole number of seconds from 0 to 3600
#   flag      "0" or "1"; a tool option and a CMake keyword without a value
#   switch    "auto", "on" or "off"; auto is on exactly with a version range
#   onoff     "on" or "off": a product's choice, never auto
#   class     a Java binary name such as com.acme.setup.Main, or empty
#   paths     a list of paths inside the payload, one per line
#   options   a list of Java options, one per line, each beginning with "-"
#   title     a printable text of at most 256 bytes, or empty
#   address   a printable address without blanks, of at most 1024 bytes
#   arch      the Java architecture directory, written by the build only
#   glibc     a C library version ("2.34"), or empty for none; written by the
#             tool, never given
#   module    a main class in a named module, module/class
#             (com.acme.setup/com.acme.setup.Main), or empty for none
#   digest    64 lowercase hex digits (a SHA-256), or empty for none
#   texts     not a record: a file of texts that become the records
#             text.<language>.<key>
KINDS = ("version", "seconds", "flag", "switch", "onoff", "class", "paths", "options",
         "title", "address", "arch", "glibc", "module", "digest", "texts")
# The kinds whose value is a list: one record, an element a line.
LIST_KINDS = ("paths", "options")
# The records of the texts family share this prefix.
TEXT_PREFIX = "text."
# The defaults a build chooses (the CMake variables that set them are the
# build's); the others are the table's.
BUILD_DEFAULTS = ("java_arch", "download_url")

S = Setting
SETTINGS = [
    S("java_min_version", "version", "", "--java-min-version", "JAVA_MIN_VERSION", "VERSION",
      "empty: the classic prefix table",
      "the lowest Java version accepted, compared as numbers (`11`, `17.0.2`, `1.8.0_392`); "
      "runtimes with `lib/libjava.so` (9 and later, jlink images) pass too"),
    S("java_max_version", "version", "", "--java-max-version", "JAVA_MAX_VERSION", "VERSION",
      "empty: none",
      "the highest; `17` takes every 17.x"),
    S("uninstaller", "flag", "0", "--uninstaller", "UNINSTALLER", None,
      "off",
      "the uninstaller: main class `quorvel_uninstall`, its texts and title"),
    S("grace_seconds", "seconds", "10", "--grace-seconds", "GRACE_SECONDS", "SECONDS",
      "`10`",
      "how long the status window stays up once Java has started (0 to 3600)"),
    S("java_arch", "arch", "", None, None, None,
      "the build's target",
      "the directory under `lib/` the launcher was built for; the tool reads it, nothing "
      "writes it"),
    S("quiet_silent", "switch", "auto", "--quiet-silent", "QUIET_SILENT", "auto|on|off",
      "`auto`: on with a range",
      "`on`: \"-silent\" writes nothing on standard output (errors still on standard error); "
      "`off`: its progress lines, as the default build"),
    S("end_with_java", "switch", "auto", "--end-with-java", "END_WITH_JAVA", "auto|on|off",
      "`auto`: on with a range",
      "`on`: the grace period ends as soon as Java has ended; `off`: the whole grace period, "
      "always"),
    S("remove_leftovers", "switch", "auto", "--remove-leftovers", "REMOVE_LEFTOVERS",
      "auto|on|off",
      "`auto`: on with a range",
      "`on`: a failed run removes its work directory, and a run removes those earlier runs "
      "left (killed, a reset) that no live run holds; `off`: failed runs leave it"),
    S("main_class", "class", "", "--main-class", "MAIN_CLASS", "CLASS",
      "`quorvel` (`quorvel_uninstall`)",
      "the installer's main class, a binary name such as `com.acme.setup.Main`: a class file "
      "at its path in the payload, in a class-path directory or in a class-path jar, which the "
      "tool checks"),
    S("class_path", "paths", "package/PackageFormat.jar", "--class-path", "CLASS_PATH", "ENTRY",
      "`package/PackageFormat.jar`",
      "payload paths on the class path after the work directory; each must be in the payload "
      "and stay inside it; an empty value (the CMake keyword alone) for none"),
    S("java_options", "options", "-Xmx256m", "--java-options", "JAVA_OPTIONS", "OPTION",
      "`-Xmx256m`",
      "the Java options where `-Xmx256m` stands; an empty value for none"),
    S("title", "title", "", "--title", "TITLE", "TEXT",
      "the catalog's (\"Setup\", \"Instalaci\u00f3n\")",
      "the product's name in the windows' titles, in every language"),
    S("download_url", "address", "https://www.java.com/download/", "--download-url",
      "DOWNLOAD_URL", "URL",
      "`https://www.java.com/download/` (the build's `SETUP_JAVA_DOWNLOAD_URL`)",
      "the address the \"no Java found\" usage text names"),
    S("installer_property", "flag", "0", None, None, None,
      "off; on in every profile the tool writes",
      "the installer is told its own file and the directory it was started in: the "
      "properties `setup.installer` and `setup.cwd`"),
    S("utf8_output", "switch", "auto", "--utf8-output", "UTF8_OUTPUT", "auto|on|off",
      "`auto`: on with a range",
      "`on`: a UTF-8 locale (`es_ES.UTF-8`, `ja_JP.UTF-8`) keeps its code set, so the texts "
      "come in UTF-8, in the windows too; `off`: its base locale's code set (ISO-8859-1, "
      "EUC-JP), as the default build"),
    S("modern_texts", "switch", "auto", "--modern-texts", "MODERN_TEXTS", "auto|on|off",
      "`auto`: on with a range",
      "`on`: the reviewed texts (every Japanese text in Japanese; in every language plain "
      "\"Java\" for \"Java(TM) 2 Runtime Environment\", and the runtime's extraction line only "
      "when the payload carries one); `off`: the catalog's texts, as the default build"),
    S("modern_discovery", "switch", "auto", "--modern-discovery", "MODERN_DISCOVERY",
      "auto|on|off",
      "`auto`: on with a range",
      "installed Java as today's systems hold it: a `java` link on `PATH` judged at its real "
      "home, kits since 9 known as kits, a refused `-javahome` told and never replaced, the "
      "newest runtime in `/usr/lib/jvm` and the like searched last"),
    S("installed_first", "onoff", "off", "--installed-first", "INSTALLED_FIRST", "on|off",
      "`off`",
      "installed Java runtimes before the payload's"),
    S("usable_tmpdir", "switch", "auto", "--usable-tmpdir", "USABLE_TMPDIR", "auto|on|off",
      "`auto`: on with a range",
      "before extracting, the temporary directory is checked (not mounted noexec when the "
      "payload carries a runtime; the payload's longest path and name fit); a place the user "
      "did not choose gives way to `$XDG_RUNTIME_DIR`, then `$XDG_CACHE_HOME` or `~/.cache`; "
      "`TMPDIR` is honoured without \"-tmpdir\""),
    S("pass_arguments", "flag", "0", "--pass-arguments", "PASS_ARGUMENTS", None,
      "off: `--` is refused like any other non-option",
      "`--` ends the launcher's options; every argument after it reaches the installer as "
      "typed (empty ones, option-like ones, any bytes), after the launcher's own; with a range "
      "the usage names `--` too"),
    S("file_modes", "flag", "0", "--file-modes", "FILE_MODES", None,
      "off: every file 0700",
      "extracted files take the modes the archive records (the tool records 0755 for an "
      "executable payload file, 0644 for any other), without setuid, setgid and sticky bits "
      "and writing by group or others, always readable and writable by the owner; "
      "directories stay 0700"),
    S("windowless_fallback", "switch", "auto", "--windowless-fallback", "WINDOWLESS_FALLBACK",
      "auto|on|off",
      "`auto`: on with a range",
      "`on`: in window mode, a host without a usable Motif library runs the installer without "
      "the status window (progress and errors on the terminal, Java as in window mode) when the "
      "display opens; `off`: the run ends with the Motif error, as the default build"),
    S("omit_launcher_entry", "flag", "0", "--omit-launcher-entry", "OMIT_LAUNCHER_ENTRY", None,
      "off: the payload holds the launcher as `setup`",
      "the payload holds no copy of the launcher (`setup`, which an installer needs to make an "
      "uninstaller): a smaller installer"),
    S("runtime_glibc", "glibc", "", None, None, None,
      "empty: no runtime in the payload",
      "the highest glibc version the payload's runtime (`package/jre`) needs, which the tool "
      "reads from its ELF files; a range launcher passes over a payload runtime that the "
      "running C library is too old for"),
    S("main_module", "module", "", "--main-module", "MAIN_MODULE", "MODULE/CLASS",
      "empty: the class path and the main class",
      "the installer's main class in a named module, such as "
      "`com.acme.setup/com.acme.setup.Main`: java starts it with `--module-path` and `-m` "
      "instead of the class path and main class; needs a minimum Java version of 9 or later "
      "and a module path that holds the module (its `module-info.class`) and the class"),
    S("module_path", "paths", "", "--module-path", "MODULE_PATH", "ENTRY",
      "empty",
      "payload paths (module directories or modular jars) on the module path of a "
      "`main_module`, made absolute against the work directory"),
    S("application", "flag", "0", "--application", "APPLICATION", None,
      "off: an installer",
      "application mode: the payload is extracted once into the user's cache and Java starts "
      "from there at once on later runs, in the user's directory, with every argument passed "
      "on as typed and no launcher output (docs/installer-contract.md, \"Application mode\")"),
    S("payload_digest", "digest", "", None, None, None,
      "the tool's, of the payload",
      "the SHA-256 of the payload's entries (names, CRC-32s and sizes), which names its "
      "directory in the cache; the tool writes it with the payload, nothing else does"),
    S(TEXT_PREFIX, "texts", None, "--messages", "MESSAGES", "FILE",
      "none: the built-in texts",
      "a UTF-8 file of lines `es.no_find_java = text` that replace catalog texts in English, "
      "Spanish or Japanese, each with the placeholders of the text it replaces (format: "
      "docs/installer-contract.md, \"Product texts\")"),
]
del S

# The settings that are records of the area, in the area's order.
RECORDS = [s for s in SETTINGS if s.kind != "texts"]
BY_KEY = {s.key: s for s in SETTINGS}


def _check_table():
    keys = [s.key for s in SETTINGS]
    assert len(set(keys)) == len(keys), "a key declared twice"
    for s in SETTINGS:
        assert s.kind in KINDS, s
        assert (s.option is None) == (s.cmake is None), s
        assert (s.metavar is None) == (s.kind == "flag" or s.option is None), s


_check_table()


def cmake_lines():
    """What cmake/SelfExtractingInstaller.cmake takes from the table, a
    variable a line (its name, then its words): its argument lists by kind,
    each argument's tool option, and the build's default grace period."""
    arguments = [s for s in SETTINGS if s.cmake]
    lines = [
        ("SETUP_PROFILE_VALUES", [s.cmake for s in arguments
                                  if s.kind != "flag" and s.kind not in LIST_KINDS]),
        ("SETUP_PROFILE_FLAGS", [s.cmake for s in arguments if s.kind == "flag"]),
        ("SETUP_PROFILE_LISTS", [s.cmake for s in arguments if s.kind in LIST_KINDS]),
        ("SETUP_DEFAULT_GRACE_SECONDS", [BY_KEY["grace_seconds"].default]),
    ] + [("SETUP_PROFILE_OPTION_" + s.cmake, [s.option]) for s in arguments]
    return ["%s %s" % (name, " ".join(words)) for name, words in lines]


def readme_table():
    """The README's table of the settings the tool takes, in the table's
    order, as Markdown lines."""
    lines = ["| setting (tool option, CMake argument) | default | meaning |", "|---|---|---|"]
    for s in SETTINGS:
        if not s.option:
            continue
        if s.kind in LIST_KINDS:
            element = "<%s>" % s.metavar.lower()
            named = "`%s=%s` (repeated), `%s %s...`" % (s.option, element, s.cmake, element)
        else:
            named = "`%s`, `%s`" % (s.option, s.cmake)
        lines.append("| %s | %s | %s |" % (named, s.shown, s.meaning))
    return lines


def main(argv):
    commands = {"cmake": cmake_lines, "readme": readme_table}
    if len(argv) != 1 or argv[0] not in commands:
        print("usage: settings.py cmake|readme", file=sys.stderr)
        return 2
    print("\n".join(commands[argv[0]]()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
