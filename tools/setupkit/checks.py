"""Whether a launcher can run with a profile: each record judged by the rule
of its kind (settings.KINDS), then the rules that join two records.  The
build asks --check-profile before it makes a launcher, so that what a Java
version may look like, and how a range is compared, is written here only
(the launcher's own test in C++ aside)."""

import re

from .errors import Refused
from .rules import (FIRST_MODULAR_JAVA, GLIBC_VERSION, MAX_ADDRESS_BYTES, MAX_TITLE_BYTES, VERSION,
                    class_path_problem, in_range, is_binary_name, is_main_module,
                    java_option_problem, list_of, printable_problem)
from .settings import RECORDS

MAX_GRACE = 3600
SWITCH_VALUES = ("auto", "on", "off")
# --check-profile's fields, as the build names them, and the records they are.
CHECK_FIELDS = {"min": "java_min_version", "max": "java_max_version", "grace": "grace_seconds"}


def version_problem(key, value):
    if value and not VERSION.fullmatch(value):
        return "'%s' is not a Java version such as 11, 17.0.2 or 1.8.0_392" % value
    return None


def seconds_problem(key, value):
    # The grace period is the one setting of this kind.
    if not re.fullmatch("[0-9]+", value) or int(value) > MAX_GRACE:
        return ("the grace period '%s' is not a number of seconds from 0 to %d"
                % (value, MAX_GRACE))
    return None


def flag_problem(key, value):
    return "the %s setting '%s' is neither 0 nor 1" % (key, value) \
        if value not in ("0", "1") else None


def switch_problem(key, value):
    return "the %s setting '%s' is not auto, on or off" % (key, value) \
        if value not in SWITCH_VALUES else None


def onoff_problem(key, value):
    return "the %s setting '%s' is not on or off" % (key, value) \
        if value not in ("on", "off") else None


def class_problem(key, value):
    if value and not is_binary_name(value):
        return "'%s' is not a Java binary name such as com.acme.setup.Main" % value
    return None


# The longest argument the system passes to a program: 32 pages of 4 KiB
# with its NUL (MAX_ARG_STRLEN on Linux); java fails to start otherwise.
MAX_ARGUMENT_BYTES = 32 * 4096
# The class path is one argument, "-Djava.class.path=" with a development
# kit's two entries, the work directory, and the work directory before each
# entry (launcher/options.cc); the work directory counted as a deep one
# (mkdtemp under /tmp makes 16 bytes): counting a whole PATH_MAX would
# refuse class paths of some thirty entries that run anywhere. The launcher
# says so when a deeper one does not fit.
WORK_DIR_BYTES = 1024
CLASS_PATH_OPTION = "-Djava.class.path="
KIT_ENTRIES = ("/lib/tools.jar", "/classes")


def class_path_bytes(entries):
    """The most bytes the class-path argument of entries can take."""
    kit = sum(WORK_DIR_BYTES + len(e) + 1 for e in KIT_ENTRIES)
    own = sum(1 + WORK_DIR_BYTES + 1 + len(e.encode("utf-8")) for e in entries)
    return len(CLASS_PATH_OPTION) + kit + WORK_DIR_BYTES + own + 1


def glibc_problem(key, value):
    if value and not GLIBC_VERSION.fullmatch(value):
        return "'%s' is not a C library version such as 2.34" % value
    return None


def module_problem(key, value):
    if value and not is_main_module(value):
        return ("'%s' is not a module and a class such as com.acme.setup/com.acme.setup.Main"
                % value)
    return None


def paths_problem(key, value):
    entries = list_of(value)
    for entry in entries:
        problem = class_path_problem(entry)
        if problem:
            return ("the class-path entry '%s' %s; entries lie inside the payload"
                    % (entry, problem))
    return None


def argument_bytes_problem(profile):
    """Why a path of the profile may not fit in one argument, or None.  From
    Java 9 on, which a minimum version promises, the launcher passes a longer
    class path in a Java argument file; a module path is always one argument."""
    low = profile.get("java_min_version", "")
    in_file = low and in_range(low, FIRST_MODULAR_JAVA, "")
    for key in ("module_path",) if in_file else ("class_path", "module_path"):
        entries = list_of(profile.get(key, ""))
        if class_path_bytes(entries) > MAX_ARGUMENT_BYTES:
            return ("the %s of %d entries may not fit the %d bytes the system passes in one "
                    "argument (with a work directory of up to %d bytes before each entry)"
                    % (key.replace("_", " "), len(entries), MAX_ARGUMENT_BYTES, WORK_DIR_BYTES))
    return None


def options_problem(key, value):
    for option in list_of(value):
        problem = java_option_problem(option)
        if problem:
            return problem
    return None


def title_problem(key, value):
    problem = printable_problem(value) or (
        "is longer than %d bytes" % MAX_TITLE_BYTES
        if len(value.encode("utf-8")) > MAX_TITLE_BYTES else None)
    return "the title %r %s" % (value, problem) if problem else None


def address_problem(key, value):
    problem = ("is empty" if not value else "holds a blank" if " " in value
               else printable_problem(value) or (
                   "is longer than %d bytes" % MAX_ADDRESS_BYTES
                   if len(value.encode("utf-8")) > MAX_ADDRESS_BYTES else None))
    return "the download address %r %s" % (value, problem) if problem else None


def digest_problem(key, value):
    if value and not re.fullmatch("[0-9a-f]{64}", value):
        return "the %s setting '%s' is not 64 lowercase hex digits" % (key, value)
    return None


# The rule of each kind of record: (key, value) -> the refusal, or None.  The
# launcher writes its architecture itself, which nothing here judges.
KIND_RULES = {
    "version": version_problem, "seconds": seconds_problem, "flag": flag_problem,
    "switch": switch_problem, "onoff": onoff_problem, "class": class_problem,
    "paths": paths_problem, "options": options_problem, "title": title_problem,
    "address": address_problem, "arch": lambda key, value: None, "glibc": glibc_problem,
    "module": module_problem, "digest": digest_problem,
}


def main_module_problem(profile):
    """Why the profile's main module (or module path) cannot start, or None:
    java takes one main class, from Java 9 on, from a module path."""
    module, path = profile.get("main_module", ""), profile.get("module_path", "")
    low = profile.get("java_min_version", "")
    if not module:
        return "a module path needs a main module" if path else None
    if profile.get("main_class"):
        return "give a main class or a main module, not both"
    if not path:
        return "a main module needs a module path"
    if not low or not in_range(low, FIRST_MODULAR_JAVA, ""):
        return ("a main module needs Java %s or later: a minimum Java version of %s or more"
                % (FIRST_MODULAR_JAVA, FIRST_MODULAR_JAVA))
    return None


def check_profile(profile):
    """Raises Refused when a launcher cannot run with this profile (its
    records; a version "" for none).  A record it lacks keeps the
    launcher's own value, which is not judged here."""
    for setting in RECORDS:
        if setting.key in profile:
            problem = KIND_RULES[setting.kind](setting.key, profile[setting.key])
            if problem:
                raise Refused(problem)
    low, high = profile.get("java_min_version", ""), profile.get("java_max_version", "")
    problem = main_module_problem(profile) or argument_bytes_problem(profile)
    if problem:
        raise Refused(problem)
    if high and not low:
        raise Refused("a maximum Java version needs a minimum")
    # A range that does not hold its own minimum is empty.
    if high and not in_range(low, low, high):
        raise Refused("the maximum Java version %s is below the minimum %s" % (high, low))


def profile_fields(fields):
    """The name=value fields of --check-profile as a profile dict; a field
    not given is empty, which a grace period may not be."""
    for field in fields:
        if "=" not in field:
            raise Refused("profile field %r is not name=value" % field)
    named = dict(field.split("=", 1) for field in fields)
    unknown = sorted(set(named) - set(CHECK_FIELDS))
    if unknown:
        raise Refused("unknown profile field %s" % unknown[0])
    return {key: named.get(name, "") for name, key in CHECK_FIELDS.items()}
