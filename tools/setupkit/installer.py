"""Making an installer (the stamped launcher followed by the payload's
archive) or a stamped launcher alone, finding the launcher that ships for a
Java architecture, and checking an installer made this way.  The archive
is written into a file of its own and then appended to the launcher, so its
central directory counts offsets from the archive's first byte."""

import io
import mmap
import os
import stat
import tempfile
import zipfile

from .archive import (archive_digest, check_entry, copy_into, find_archive, payload_digest,
                      write_archive)
from .area import read_profile
from .elf import glibc_need, without_debug
from .errors import Refused
from .payload import (LAUNCHER_ENTRY, MAX_ENTRIES, MAX_SIZE, check_payload, check_payload_runtime,
                      collect_payload, is_inside, launcher_entries, names_problem,
                      runtime_glibc)
from .profile import DIGEST_KEY, stamp_digest, stamped_launcher
from .settings import TEXT_PREFIX
from .texts import catalog_of, check_texts

# The launchers that ship, one per Java architecture (scripts/build-launchers.sh
# builds them): <dir>/launchers/<arch>/setup in the installed package, whose
# tools/setupkit/ holds this file, or <dir>/build-launchers/<arch>/setup in the
# source tree.
SHIPPED_LAUNCHER_DIRS = ("launchers", "build-launchers")


def shipped_launcher(arch):
    """The path of the launcher that ships for the Java architecture arch."""
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    places = [os.path.join(top, folder, arch, LAUNCHER_ENTRY) for folder in SHIPPED_LAUNCHER_DIRS]
    for path in places:
        if os.path.isfile(path):
            built_for = read_profile(path).get("java_arch")
            if built_for != arch:
                raise Refused("%s is a launcher for %s, not %s" % (path, built_for, arch))
            return path
    raise Refused("no launcher for %s (looked for %s); scripts/build-launchers.sh %s builds it"
                  % (arch, " and ".join(places), arch))


def check_launcher(launcher):
    """Raises Refused for a launcher file that is no bare launcher."""
    if not os.path.isfile(launcher) or not os.access(launcher, os.X_OK):
        raise Refused("launcher %s is not an executable file" % launcher)
    if find_archive(launcher):
        raise Refused("launcher %s already carries an archive; give the bare setup binary"
                      % launcher)


def write_launcher(launcher, output, settings):
    """Writes the launcher with the settings in its area to output (which may
    be the launcher itself); returns the profile it carries."""
    check_launcher(launcher)
    image, profile = stamped_launcher(launcher, settings)
    outdir = os.path.dirname(os.path.abspath(output))
    os.makedirs(outdir, exist_ok=True)
    fd, tmp_out = tempfile.mkstemp(prefix=".launcher-", dir=outdir)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(image)
        os.chmod(tmp_out, 0o755)
        os.replace(tmp_out, output)
    finally:
        if os.path.exists(tmp_out):
            os.unlink(tmp_out)
    return profile


def make_installer(launcher, payload, output, settings=None, keep_debug=False):
    """Writes the installer; returns its entry count and the profile its
    launcher carries.  The launcher goes in without its debug information
    and symbol table unless keep_debug: what ships needs neither, and a
    development build's would name its trees and quintuple its size."""
    check_launcher(launcher)
    if os.path.isdir(payload) and is_inside(os.path.dirname(os.path.abspath(output)), payload):
        raise Refused("output %s lies inside the payload directory, which would take it in"
                      % output)
    with open(launcher, "rb") as f:
        needs = runtime_glibc(payload, f.read())
    image, profile = stamped_launcher(launcher, settings, {"runtime_glibc": needs})
    if not keep_debug:
        image = without_debug(image)
    entries = collect_payload(payload) if os.path.isdir(payload) else []
    check_payload(payload, entries, profile)
    check_payload_runtime(payload, profile)
    image, profile = stamp_digest(image, profile, payload_digest(entries))
    outdir = os.path.dirname(os.path.abspath(output))
    os.makedirs(outdir, exist_ok=True)
    fd, zip_path = tempfile.mkstemp(prefix=".payload-", suffix=".zip", dir=outdir)
    os.close(fd)
    fd, tmp_out = tempfile.mkstemp(prefix=".installer-", dir=outdir)
    os.close(fd)
    try:
        try:
            write_archive(zip_path, launcher, image, entries, launcher_entries(profile))
        except zipfile.LargeZipFile:
            raise Refused("the archive would need ZIP64 records, which the launcher does not read")
        with open(tmp_out, "wb") as out:
            out.write(image)
            copy_into(out, zip_path)
        size = os.path.getsize(tmp_out)
        if size > MAX_SIZE:
            raise Refused("the installer would be %d bytes; the launcher reads at most %d"
                          % (size, MAX_SIZE))
        os.chmod(tmp_out, 0o755)
        os.replace(tmp_out, output)
    finally:
        for leftover in (zip_path, tmp_out):
            if os.path.exists(leftover):
                os.unlink(leftover)
    return len(entries) + len(launcher_entries(profile)), profile


def launcher_glibc(path):
    """The highest C library version that the launcher in front of the file
    at path needs, as text ("" for none): the lowest a host may have."""
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        return glibc_need(data)


def check_installer(path):
    """Verifies an installer this tool made; returns the entry count and
    the profile of its launcher."""
    # Opening a FIFO or a device would wait or read without end.
    if not stat.S_ISREG(os.stat(path).st_mode):
        raise Refused("%s is not a regular file" % path)
    found = find_archive(path)
    if not found:
        raise Refused("no END record ends the file: it carries no archive")
    start, total = found
    if start <= 0:
        raise Refused("no launcher in front of the archive, or a central directory that "
                      "counts offsets from the start of the file (not made by this tool)")
    if os.path.getsize(path) > MAX_SIZE:
        raise Refused("the installer is larger than %d bytes" % MAX_SIZE)
    if total > MAX_ENTRIES:
        raise Refused("%d entries; the launcher reads at most %d" % (total, MAX_ENTRIES))
    try:
        zf = zipfile.ZipFile(path)
    except zipfile.BadZipFile as e:
        raise Refused("the archive cannot be read: %s" % e)
    profile = read_profile(path, start)
    with zf:
        infos = zf.infolist()
        names = [i.filename for i in infos]
        # The launcher's copy is there exactly when the profile keeps it.
        carried = LAUNCHER_ENTRY in names
        if carried and not launcher_entries(profile):
            raise Refused("%s at the archive's root, which the profile omits" % LAUNCHER_ENTRY)
        if not carried and launcher_entries(profile):
            raise Refused("no %s at the archive's root" % LAUNCHER_ENTRY)
        for info in infos:
            check_entry(zf, info)
        problem = names_problem(profile, set(names), lambda name: io.BytesIO(zf.read(name)),
                                "archive")
        if problem:
            raise Refused(problem)
        with open(path, "rb") as f:
            prefix = f.read(start)
        if carried and zf.read(LAUNCHER_ENTRY) != prefix:
            raise Refused("the %s entry differs from the launcher in front of the archive"
                          % LAUNCHER_ENTRY)
        digest = profile.get(DIGEST_KEY)
        if digest and digest != archive_digest(zf):
            raise Refused("the payload's digest %s is not that of the archive's entries" % digest)
    if any(key.startswith(TEXT_PREFIX) for key in profile):
        check_texts(profile, catalog_of(prefix, path))
    return len(infos), profile
