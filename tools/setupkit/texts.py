"""A product's texts: the launcher's built-in catalog, read from the texts
it exports, and a messages file whose texts replace some of them, each
checked as the launcher checks it."""

import re

from .area import AREA_ESCAPES, unescape
from .elf import exported_objects
from .errors import Refused
from .rules import same_placeholders, shown_placeholders
from .settings import TEXT_PREFIX

# The launcher's catalog (messages/catalog.h): each text an entry holds of its
# own is exported as a data object catalog_<language>_<key>, read through
# the dynamic symbol table (SHT_DYNSYM) as an object (STT_OBJECT).
CATALOG_SYMBOL = re.compile(rb"catalog_([a-z]{2})_([a-z0-9_]+)")
ENGLISH = "en"
# A messages file's lines "<language>.<key> = <text>" (docs/installer-contract.md),
# which become the records TEXT_PREFIX + "<language>.<key>".
MESSAGE_NAME = re.compile(r"([a-z]+)\.([a-z0-9_]+)")
MESSAGE_ESCAPES = dict(AREA_ESCAPES, s=" ")


def catalog_of(data, launcher):
    """The built-in catalog of the launcher image data (the file
    launcher's) as {language: {key: text}}, read from the texts it exports:
    a language without a text of its own for an English key shows the
    English one, as the launcher's lookup does."""
    own = {}
    for found, raw in exported_objects(data, CATALOG_SYMBOL):
        language, key = found.group(1).decode(), found.group(2).decode()
        try:
            if not raw.endswith(b"\0"):
                raise UnicodeError
            own.setdefault(language, {})[key] = raw[:-1].decode("utf-8")
        except UnicodeError:
            raise Refused("%s: its catalog text %s.%s is damaged" % (launcher, language, key))
    if ENGLISH not in own:
        raise Refused("%s exports no catalog texts; it is older than this tool" % launcher)
    return {language: dict(own[ENGLISH], **texts) for language, texts in own.items()}


def text_problem(catalog, language, key, text):
    """Why the launcher would refuse text in place of its text of key in
    language, or None."""
    if language not in catalog:
        return "no language %s in the launcher's catalog (it has %s)" % (
            language, ", ".join(sorted(catalog)))
    original = catalog[language].get(key)
    if original is None:
        return "no text %s.%s in the launcher's catalog" % (language, key)
    if "\0" in text:
        return "%s.%s holds a NUL" % (language, key)
    if not same_placeholders(text, original):
        return "%s.%s has the placeholders %s; the launcher's text has %s" % (
            language, key, shown_placeholders(text), shown_placeholders(original))
    return None


def read_messages(path, catalog):
    """The records of the messages file path, each checked against the
    launcher's catalog."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        lines = raw.decode("utf-8-sig").split("\n")
    except UnicodeDecodeError as e:
        raise Refused("%s:%d: not UTF-8" % (path, raw[:e.start].count(b"\n") + 1))
    records, first = {}, {}
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, equals, text = line.partition("=")
        named = MESSAGE_NAME.fullmatch(name.strip())
        if not equals or not named:
            raise Refused("%s:%d: not <language>.<key> = <text>" % (path, number))
        try:
            text = unescape(text.strip(), MESSAGE_ESCAPES)
        except Refused as e:
            raise Refused("%s:%d: %s" % (path, number, e))
        problem = text_problem(catalog, named.group(1), named.group(2), text)
        if problem:
            raise Refused("%s:%d: %s" % (path, number, problem))
        if named.group(0) in first:
            raise Refused("%s:%d: %s again (first on line %d)"
                          % (path, number, named.group(0), first[named.group(0)]))
        first[named.group(0)] = number
        records[TEXT_PREFIX + named.group(0)] = text
    return records


def check_texts(profile, catalog):
    """Raises Refused for a text record of profile that the launcher with
    this catalog would refuse."""
    for record, text in profile.items():
        if record.startswith(TEXT_PREFIX):
            language, _, key = record[len(TEXT_PREFIX):].partition(".")
            problem = text_problem(catalog, language, key, text)
            if problem:
                raise Refused("the profile's %s: %s" % (record, problem))
