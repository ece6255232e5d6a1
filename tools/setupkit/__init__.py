"""The installer tool as a package: what other scripts may use of it.
Everything else is the modules' own; the command line is cli.main.

    Refused           the one error: what the launcher could not use
    make_installer    writes an installer from a launcher, a payload and settings
    write_launcher    writes a launcher with settings in its area, no payload
    find_archive      where an installer's archive begins, and its entry count
    check_installer   verifies an installer; its entry count and profile
    read_profile      the profile (a dict of records) of a launcher file
    find_area, decode_area, encode_area
                      the profile area in a launcher image, read and written
    collect_payload   a payload directory's (archive name, path) pairs, in order
    entry_time        the date and time every entry carries
    release_version   JAVA_VERSION from a runtime's release file
    SETTING_KEYS      the records a product's settings may write
"""

from .archive import entry_time, find_archive
from .area import decode_area, encode_area, find_area, read_profile
from .errors import Refused
from .installer import check_installer, make_installer, write_launcher
from .payload import collect_payload, release_version
from .settings import SETTINGS

SETTING_KEYS = [s.key for s in SETTINGS if s.option and s.kind != "texts"]

__all__ = ["Refused", "make_installer", "write_launcher", "find_archive", "check_installer",
           "read_profile", "find_area", "decode_area", "encode_area", "collect_payload",
           "entry_time", "release_version", "SETTING_KEYS"]
