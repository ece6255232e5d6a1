"""A launcher's profile: the settings stamped into a copy of its area, and
what the profile it carries makes the launcher do, in words."""

from .area import encode_area, find_area, profile_of
from .checks import check_profile
from .errors import Refused
from .payload import main_class_file
from .rules import list_of
from .settings import RECORDS, TEXT_PREFIX
from .texts import catalog_of, read_messages

# The settings that switch a behaviour of today's launchers on or off; auto
# is on exactly when the profile has a version range.
SWITCHES = [s.key for s in RECORDS if s.kind == "switch"]
# The system property that tells the installer its own file, when the
# profile's installer_property is 1.
INSTALLER_PROPERTY = "setup.installer"
# Beside it, the directory the launcher was started in.
START_DIR_PROPERTY = "setup.cwd"
# The record of the payload's digest, which the tool alone writes.
DIGEST_KEY = "payload_digest"


def stamped_launcher(launcher, settings, computed=None):
    """The launcher's bytes with the settings (a dict of record values, and
    under TEXT_PREFIX a messages file) and the computed records (what the
    tool reads from the payload itself) written into its area, and the
    profile it then carries; with neither to change, the launcher as it is."""
    with open(launcher, "rb") as f:
        data = f.read()
    profile = profile_of(data, launcher)
    computed = {k: v for k, v in (computed or {}).items() if profile.get(k, "") != v}
    if not settings and not computed:
        return data, profile
    settings = dict(settings or {})
    messages = settings.pop(TEXT_PREFIX, None)
    for key in list(settings) + list(computed):
        if key not in profile:
            raise Refused("launcher %s has no %s setting; it is older than this tool"
                          % (launcher, key))
    profile.update(settings)
    if messages is not None:
        # The file's texts replace those the launcher may carry already.
        texts = read_messages(messages, catalog_of(data, launcher))
        profile = {k: v for k, v in profile.items() if not k.startswith(TEXT_PREFIX)}
        profile.update(texts)
    # Every profile this tool writes settings into tells the installer its
    # own file, so that an uninstaller or an updater can find it; the default
    # one does not, as the classic launcher did not, and what the tool
    # computes alone does not change that.
    if (settings or messages is not None) and "installer_property" in profile:
        profile["installer_property"] = "1"
    profile.update(computed)
    check_profile(profile)
    offset, size = find_area(data)
    return data[:offset] + encode_area(profile, size) + data[offset + size:], profile


def stamp_digest(image, profile, digest):
    """The launcher image and profile with the payload's digest written into
    its area; a launcher older than digests, which has nowhere to keep one,
    as it is."""
    if DIGEST_KEY not in profile:
        return image, profile
    profile = dict(profile, **{DIGEST_KEY: digest})
    offset, size = find_area(image)
    return image[:offset] + encode_area(profile, size) + image[offset + size:], profile


def switch_is_on(profile, key):
    """Whether the launcher takes the switch key as on (absent: auto)."""
    value = profile.get(key, "auto")
    return value == "on" or (value == "auto" and bool(profile.get("java_min_version")))


def describe_profile(profile):
    """One line on what the launcher accepts and does."""
    low, high = profile.get("java_min_version"), profile.get("java_max_version")
    rule = ("Java %s to %s" % (low, high) if high else "Java %s and later" % low) if low \
        else "Java 1.4.1 to 1.9 (the classic table)"
    on = [key for key in SWITCHES if switch_is_on(profile, key)]
    texts = [k[len(TEXT_PREFIX):] for k in profile if k.startswith(TEXT_PREFIX)]
    return "%s, %s, %s s grace, Java architecture %s, switched on: %s%s%s%s" % (
        rule, "uninstaller" if profile.get("uninstaller") == "1" else
        "application" if profile.get("application") == "1" else "installer",
        profile.get("grace_seconds", "?"), profile.get("java_arch", "?"),
        " ".join(on) if on else "none",
        ", its own texts for %s" % " ".join(texts) if texts else "",
        ", arguments after -- passed on" if profile.get("pass_arguments") == "1" else "",
        ", recorded file modes" if profile.get("file_modes") == "1" else "") + (
        ", installed Java first" if profile.get("installed_first") == "on" else "") + (
        ", no copy of the launcher" if profile.get("omit_launcher_entry") == "1" else "")


def describe_start(profile):
    """The launcher's options that the profile chooses and the main class, in
    the order java gets them (the temporary directories and the command
    line's own options left out)."""
    home = "<work dir>"
    module = profile.get("main_module")
    if module:
        entries = ["%s/%s" % (home, e) for e in list_of(profile.get("module_path", ""))]
        parts = ["--module-path", ":".join(entries)]
    else:
        entries = [home] + ["%s/%s" % (home, e) for e in list_of(profile.get("class_path", ""))]
        parts = ["-Djava.class.path=" + ":".join(entries)]
    parts += list_of(profile.get("java_options", ""))
    if profile.get("installer_property") == "1":
        parts += ["-D%s=<installer file>" % INSTALLER_PROPERTY,
                  "-D%s=<start dir>" % START_DIR_PROPERTY]
    parts += ["-m", module] if module else [
        profile.get("main_class") or main_class_file(profile)[:-len(".class")]]
    return " ".join(parts)
