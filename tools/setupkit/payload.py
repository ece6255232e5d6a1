"""A payload directory: its entries in a stable order, and whether the
launcher could run it under a profile (its main class, class path, names,
counts and sizes, and a runtime under package/jre)."""

import mmap
import os
import zipfile

from .classfile import module_name
from .elf import elf_machine, glibc_need, glibc_version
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
# An application's tree in the user's cache holds its stamp at its root
# (host/app_cache.h): a payload carrying that name would pass for a tree
# already made, or lose the file to the stamp.
APP_STAMP = ".setup-stamp"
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


def reserved_entries(profile):
    """The root names the launcher keeps for itself under the profile: the
    application's stamp too in application mode."""
    return RESERVED_ENTRIES + ((APP_STAMP,) if profile.get("application") == "1" else ())


def check_payload(payload, entries, profile):
    """Raises Refused when the launcher could not run this payload."""
    if not os.path.isdir(payload):
        raise Refused("payload directory %s does not exist" % payload)
    names = [n for n, _ in entries]
    paths = dict(entries)
    problem = names_problem(profile, set(names), lambda name: open(paths[name], "rb"), "payload")
    if problem:
        raise Refused(problem)
    for reserved in reserved_entries(profile):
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
    """The class file the launcher starts, as a path in the payload (in a
    main module's, below the module's top)."""
    named = profile.get("main_class") or profile.get("main_module", "").partition("/")[2]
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


def read_jar(jar_file, name):
    """The bytes of the entry name in the jar (an open file, closed here), or
    None when it holds no such entry."""
    with jar_file:
        try:
            with zipfile.ZipFile(jar_file) as jar:
                return jar.read(name) if name in jar.namelist() else None
        except zipfile.BadZipFile:
            return None


def module_problem(profile, names, open_file, where):
    """Why java would not find the profile's main module and its class on
    the module path, or None: an entry is a module's directory or a modular
    jar, holding module-info.class (whose Module attribute names the module)
    and the class file at its package's path."""
    module = profile["main_module"].partition("/")[0]
    found = main_class_file(profile)
    for entry in list_of(profile.get("module_path", "")):
        if entry in names:
            info = read_jar(open_file(entry), "module-info.class")
            holds = info is not None and jar_holds(open_file(entry), found)
        elif any(n.startswith(entry + "/") for n in names):
            info = None
            if entry + "/module-info.class" in names:
                with open_file(entry + "/module-info.class") as f:
                    info = f.read()
            holds = entry + "/" + found in names
        else:
            return "the module-path entry %s is not in the %s" % (entry, where)
        if info is not None and module_name(info) == module:
            return None if holds else ("the module %s in %s holds no %s"
                                       % (module, entry, found))
    return ("the module %s is not on the module path in the %s: no module-info.class of "
            "that module in a module-path directory or modular jar" % (module, where))


def names_problem(profile, names, open_file, where):
    """Why the launcher could not start the profile's main class from the
    payload whose entries are names (open_file(name) opens a file entry), or
    None; where says "payload" or "archive"."""
    entries = list_of(profile.get("class_path", ""))
    for entry in entries:
        if entry != CLASSIC_JAR and entry not in names and not any(
                n.startswith(entry + "/") for n in names):
            return "the class-path entry %s is not in the %s" % (entry, where)
    if profile.get("main_module"):
        return module_problem(profile, names, open_file, where)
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


def runtime_binaries(payload):
    """The payload runtime's bin/java and the files under its lib/ that are
    ELF images (its shared libraries), as (archive name, path) pairs."""
    top = os.path.join(payload, PAYLOAD_RUNTIME)
    paths = [os.path.join(top, "bin", "java")]
    for folder, dirs, files in os.walk(os.path.join(top, "lib")):
        dirs.sort()
        paths += [os.path.join(folder, f) for f in sorted(files)]
    for path in paths:
        if os.path.isfile(path):
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield PAYLOAD_RUNTIME + "/" + os.path.relpath(path, top), path


def runtime_glibc(payload, launcher_image):
    """The highest C library version that the payload runtime's programs and
    libraries need ("" when it has none); raises Refused when one of them is
    built for another machine than the launcher."""
    machine = elf_machine(launcher_image)
    highest = ""
    for name, path in runtime_binaries(payload):
        # Mapped, not read: a runtime's libraries are many megabytes, and
        # only their headers and version needs are looked at.
        with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            try:
                built_for, need = elf_machine(data), glibc_need(data)
            except Refused as e:
                raise Refused("%s: %s" % (name, e))
        if built_for != machine:
            raise Refused("%s is built for another machine than the launcher (its ELF class, "
                          "byte order or machine differs)" % name)
        if glibc_version(need) > glibc_version(highest):
            highest = need
    return highest
