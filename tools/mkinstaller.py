#!/usr/bin/env python3
"""Makes a self-extracting installer: the setup launcher followed by a ZIP
archive of a payload directory, and checks an installer made that way.

    mkinstaller.py --launcher build/setup --payload DIR --output FILE [settings]
    mkinstaller.py --launcher build/setup --output FILE settings
    mkinstaller.py --arch aarch64 --payload DIR --output FILE [settings]
    mkinstaller.py --launcher-for aarch64
    mkinstaller.py --check FILE
    mkinstaller.py --check-profile min=11 max=17 grace=10

The settings are the rows of setupkit/settings.py, written into a copy of
the launcher's profile area (without any, the launcher goes in as it is;
without --payload the stamped launcher alone is written).  The launcher also
goes into the archive's root as "setup".  A payload the launcher could not
run, or a runtime under package/jre its test would refuse, is refused before
anything is written.  The work is the package setupkit's, beside this file.
"""

import os
import sys

# The package beside this file (not beside a link to it, such as the
# installed bin/setup-mkinstaller), without compiled copies left in the
# source tree or the installed package.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from setupkit.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
