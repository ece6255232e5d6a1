"""A payload directory: its entries in a stable order, and whether the
launcher could run it under a profile (its main class, class path, names,
counts and sizes, and a runtime under package/jre)."""

import os
import zipfile

from .errors import Refused
from .rules import in_range, list_of

MAIN_CLASS = "quorvel.class"
UNINSTALL_CLASS = "quorvel_uninstall.class"
# The classic class-path entry, which a payload may leave out as it always
# could; every other entry a profile names must be in the payload.
CLASSIC_JAR = "package/PackageFormat.jar"
PAYLOAD_RUNTIME = "package/jre"
# The launcher goes into the archive's root under this name, unless the
# profile leaves it out (launcher_entries).
LAUNCHER_ENTRY = "setup"
# The names at the archive's root that the launcher keeps for itself: its own
# copy, and the marker it puts in a work directory (host/leftovers.cc), which
# it refuses to find in an archive.
RESERVED_ENTRIES = (LAUNCHER_ENTRY, ".workdir.lock")
MAX_ENTRIES = 65534          # the index keeps entry numbers in 16 bits, 0xFFFF ends a chain
MAX_SIZE = 0x7FFFFFFF        # file positions and sizes are signed 32-bit values


def launcher_entries(profile):
    """The launcher's own entries the profile's archive holds: [LAUNCHER_ENTRY],
    or none when the profile omits the launcher's copy."""
    return [] if profile.get("omit_launcher_entry") == "1" else [LAUNCHER_ENTRY]


def entry_name_problem(name):
    """Why extraction would refuse the entry name, or None."""
    if not name or name.startswith("/"):
        return "an absolute or empty name"
    parts = name.rstrip("/").split("/")
    if any(p in ("", ".", "..") for p in parts):
        return "a '.', '..' or empty path component"
    try:
        encoded = name.encode("utf-8")
    except UnicodeEncodeError:
        return ("bytes that are not UTF-8: an archive name is UTF-8 (or CP437), so these "
                "bytes cannot be stored as they are and the installer would see another name")
    if len(encoded) > 0xFFFF:
        return "more than 65,535 bytes"
    return None


def unreadable(error):
    """os.walk's error handler: a directory that cannot be listed would be
    left out of the payload without a word."""
    raise Refused("%s cannot be read: %s" % (error.filename, error.strerror))


def is_inside(path, folder):
    """Whether path, all links resolved, lies within folder (or is it)."""
    real, top = os.path.realpath(path), os.path.realpath(folder)
    return real == top or real.startswith(top.rstrip(os.sep) + os.sep)


def check_payload_file(payload, name, path):
    """Raises Refused for a payload file the installer must not carry as it is."""
    if os.path.islink(path) and not is_inside(path, payload):
        raise Refused("%s is a symbolic link to %s, outside the payload" % (name, os.readlink(path)))
    if not os.path.isfile(path):
        raise Refused("%s is not a regular file (or a link to one)" % name)
    if not os.access(path, os.R_OK):
        raise Refused("%s cannot be read" % name)


def collect_payload(payload):
    """The (archive name, path on disk) pairs of the payload, in a stable
    order.  Directories get an entry only when they are empty: extraction
    makes every directory on a file's path anyway."""
    entries = []
    for top, dirs, files in os.walk(payload, onerror=unreadable):
        dirs.sort()
        rel = os.path.relpath(top, payload)
        prefix = "" if rel == "." else rel.replace(os.sep, "/") + "/"
        for d in dirs:
            if os.path.islink(os.path.join(top, d)):
                raise Refused("%s%s is a symbolic link to a directory; copy the tree instead"
                              % (prefix, d))
        if prefix and not dirs and not files:
            entries.append((prefix, top))
        for f in sorted(files):
            path = os.path.join(top, f)
            check_payload_file(payload, prefix + f, path)
            entries.append((prefix + f, path))
    return entries


def check_payload(payload, entries, profile):
    """Raises Refused when the launcher could not run this payload."""
    if not os.path.isdir(payload):
        raise Refused("payload directory %s does not exist" % payload)
    names = [n for n, _ in entries]
    paths = dict(entries)
    problem = names_problem(profile, set(names), lambda name: open(paths[name], "rb"), "payload")
    if problem:
        raise Refused(problem)
    for reserved in RESERVED_ENTRIES:
        if any(n == reserved or n.startswith(reserved + "/") for n in names):
            raise Refused("the payload already holds %s at its root, a name the launcher keeps "
                          "for itself" % reserved)
    for name in names:
        problem = entry_name_problem(name)
        if problem:
            raise Refused("entry %r has %s, which extraction refuses" % (name, problem))
    total = len(names) + len(launcher_entries(profile))
    if total > MAX_ENTRIES:
        raise Refused("%d entries (with %s); the launcher reads at most %d"
                      % (total, LAUNCHER_ENTRY, MAX_ENTRIES))
    for name, path in entries:
        if not name.endswith("/") and os.path.getsize(path) > MAX_SIZE:
            raise Refused("%s is larger than %d bytes" % (name, MAX_SIZE))


def main_class_file(profile):
    """The class file the launcher starts, as a path in the payload."""
    named = profile.get("main_class")
    if named:
        return named.replace(".", "/") + ".class"
    return UNINSTALL_CLASS if profile.get("uninstaller") == "1" else MAIN_CLASS


def jar_holds(jar_file, name):
    """Whether the jar (an open file, closed here) holds the entry name."""
    with jar_file:
        try:
            with zipfile.ZipFile(jar_file) as jar:
                return name in jar.namelist()
        except zipfile.BadZipFile:
            return False


def names_problem(profile, names, open_file, where):
    """Why the launcher could not start the profile's main class from the
    payload whose entries are names (open_file(name) opens a file entry), or
    None; where says "payload" or "archive"."""
    entries = list_of(profile.get("class_path", ""))
    for entry in entries:
        if entry != CLASSIC_JAR and entry not in names and not any(
                n.startswith(entry + "/") for n in names):
            return "the class-path entry %s is not in the %s" % (entry, where)
    found = main_class_file(profile)
    if found in names:
        return None
    named = profile.get("main_class")
    if not named:
        return "no %s at the %s's root: the launcher would not start Java" % (found, where)
    for entry in entries:
        if entry + "/" + found in names or (entry in names and jar_holds(open_file(entry), found)):
            return None
    return ("the main class %s is not in the %s: no %s at its root, in a class-path directory "
            "or in a class-path jar" % (named, where, found))


def runtime_home(directory, profile):
    """The runtime home the launcher's test derives from directory, or the
    reason it refuses it."""
    arch = profile.get("java_arch")
    places = (["lib/%s/libjava.so" % arch] if arch else []) + (
        ["lib/libjava.so"] if profile.get("java_min_version") else [])
    if not places:
        return None, "the launcher's architecture is unknown"
    for home in (directory, os.path.join(directory, "jre")):
        if any(os.path.isfile(os.path.join(home, p)) for p in places):
            java = os.path.join(home, "bin", "java")
            if not (os.path.isfile(java) and os.access(java, os.X_OK)):
                return None, "its bin/java is not an executable file"
            return home, None
    return None, "it has no %s" % " or ".join(places)


def release_version(home):
    """JAVA_VERSION from the runtime's release file, or None."""
    for path in (os.path.join(home, "release"), os.path.join(os.path.dirname(home), "release")):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.startswith("JAVA_VERSION="):
                        return line.split("=", 1)[1].strip().strip('"')
        except OSError:
            continue
    return None


def check_payload_runtime(payload, profile):
    """Raises Refused when the launcher would refuse the payload's runtime."""
    directory = os.path.join(payload, PAYLOAD_RUNTIME)
    if not os.path.isdir(directory):
        return
    home, problem = runtime_home(directory, profile)
    if problem:
        raise Refused("%s would not pass the launcher's runtime test: %s"
                      % (PAYLOAD_RUNTIME, problem))
    version = release_version(home)
    low, high = profile.get("java_min_version"), profile.get("java_max_version")
    if low and version and not in_range(version, low, high):
        raise Refused("%s is Java %s (its release file), outside the launcher's range %s"
                      % (PAYLOAD_RUNTIME, version,
                         "%s to %s" % (low, high) if high else "from " + low))
