"""The rules the tool and the launcher both apply to a profile's values: a
Java version and the range rule, binary names, printable texts, payload
paths, Java options and the placeholders of a text.  Their cases are in
tests/rules/cases.tsv, which the launcher's tests read too."""

import re

# A Java version as a profile names it ("11", "17.0.2", "1.8.0_392"); a
# runtime's version text begins with one ("21.0.1+12").
VERSION = re.compile(r"[0-9]+(?:[._][0-9]+)*")
# A C library version as the dynamic loader names one after "GLIBC_" ("2.34",
# "2.2.5").
GLIBC_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+)*")
# The first Java version that starts a class in a named module.
FIRST_MODULAR_JAVA = "9"
# The launcher's bounds on the names (profile/profile.cc).
MAX_CLASS_NAME_BYTES = 512
MAX_TITLE_BYTES = 256
MAX_ADDRESS_BYTES = 1024
# Java options that would choose another class path or another thing to
# start than the launcher's: CLASS_PATH and MAIN_CLASS say those.
START_OPTIONS = ("-cp", "-classpath", "--class-path", "-jar", "-m", "--module")
START_PREFIXES = ("-Djava.class.path=", "--class-path=", "--module=")
# A printf conversion as the launcher's placeholder rule reads one
# (messages/placeholders.cc): flags, width, precision, length, conversion.
CONVERSION = re.compile(r"%[-+ #0'I]*(?:\*|[0-9]*)(?:\.(?:\*|[0-9]*))?(?:hh|ll|[hlLqjzZt])?"
                        r"[diouxXeEfFgGaAcCsSpnm]")


def version_parts(text):
    """The numbers of a Java version in either scheme, as the launcher reads
    them: "1.8.0_392" is [8, 0, 392], "21.0.1+12" is [21, 0, 1]."""
    found = VERSION.match(text)
    if not found:
        return []
    parts = [int(p) for p in re.split(r"[._]", found.group(0))]
    return parts[1:] if len(parts) >= 2 and parts[0] == 1 else parts


def compare(a, b, count):
    pad = lambda p: p[:count] + [0] * (count - len(p[:count]))
    return (pad(a) > pad(b)) - (pad(a) < pad(b))


def in_range(version, low, high):
    """The launcher's range rule; the maximum bounds only the parts it names."""
    v, lo = version_parts(version), version_parts(low)
    if not v or compare(v, lo, max(len(v), len(lo))) < 0:
        return False
    return not high or compare(v, version_parts(high), len(version_parts(high))) <= 0


def list_of(value):
    """The elements of a list record, one per line ("" holds none)."""
    return value.split("\n") if value else []


def printable_problem(text):
    """Why text cannot stand as it is on a line of a message, a window or a
    command line, or None."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return "is not UTF-8"
    if any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in text):
        return "holds a control character"
    return None


def is_java_letter(c):
    """What may begin a Java identifier, as the launcher takes it: the ASCII
    letters, "_" and "$", and the code points from U+00C0 up but for the
    signs, blanks, separators and format characters a name must not hide."""
    o = ord(c)
    if o < 0x80:
        return c.isalpha() or c in "_$"
    if o < 0xC0 or o in (0xD7, 0xF7) or 0x2000 <= o <= 0x206F:
        return False
    return o not in (0x3000, 0xFEFF) and not 0xFFF0 <= o <= 0xFFFF


def is_binary_name(text):
    """A binary name such as com.acme.setup.Main: identifiers joined by "."."""
    if printable_problem(text) or len(text.encode("utf-8")) > MAX_CLASS_NAME_BYTES:
        return False
    return all(part and is_java_letter(part[0])
               and all(is_java_letter(c) or "0" <= c <= "9" for c in part[1:])
               for part in text.split("."))


def is_main_module(text):
    """A main class in a named module, module/class: two binary names
    joined by one "/" (com.acme.setup/com.acme.setup.Main)."""
    module, slash, named = text.partition("/")
    return bool(slash) and is_binary_name(module) and is_binary_name(named)


def class_path_problem(entry):
    """Why a class-path entry does not name a path inside the payload, or
    None."""
    if not entry or entry.startswith("/"):
        return "is empty or absolute"
    if ":" in entry:
        return "holds ':', the class path's separator"
    if any(p in ("", ".", "..") for p in entry.split("/")):
        return "has a '.', '..' or empty path component"
    return printable_problem(entry)


def java_option_problem(option):
    """Why java would misread option, or take it to change what the launcher
    chooses, as a whole sentence; None for a sound one."""
    if len(option) < 2 or not option.startswith("-"):
        return ("the Java option '%s' does not begin with '-': java would take it for the main "
                "class" % option)
    if option in START_OPTIONS or option.startswith(START_PREFIXES):
        return ("the Java option '%s' would change the class path or what java starts; "
                "CLASS_PATH and MAIN_CLASS choose those" % option)
    problem = printable_problem(option)
    return "the Java option %r %s" % (option, problem) if problem else None


def conversions(text):
    """The printf conversions of text in order, each as written ("%s",
    "%-5d"); "%%" is none.  None when a "%" begins no conversion."""
    found, at = [], text.find("%")
    while at >= 0:
        if text.startswith("%%", at):
            at = text.find("%", at + 2)
            continue
        conversion = CONVERSION.match(text, at)
        if not conversion:
            return None
        found.append(conversion.group(0))
        at = text.find("%", conversion.end())
    return found


def same_placeholders(text, original):
    """The launcher's rule for a text in place of original: the same
    conversions, in the same order, each written alike."""
    mine = conversions(text)
    return mine is not None and mine == conversions(original)


def shown_placeholders(text):
    """The conversions of text as a refusal names them."""
    found = conversions(text)
    if found is None:
        return "a '%' that begins no placeholder"
    return " ".join(found) if found else "none"
