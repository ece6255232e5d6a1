"""The source folders include one another one way only, in the order the
README gives; the product profile is a leaf that every layer may ask."""
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent
LAYERS = ["base", "messages", "ui", "host", "archive", "runtime", "launcher"]
PROFILE = "launcher/profile.h"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def includes_of(path):
    return [(m.group(1), m.group(1) + "/" + m.group(2)) for m in INCLUDE.finditer(path.read_text())]


class LayerTest(unittest.TestCase):
    def test_folders_include_only_themselves_and_lower_layers(self):
        faults = []
        for layer in LAYERS:
            rank = LAYERS.index(layer)
            for path in sorted((ROOT / layer).rglob("*")):
                if path.suffix not in (".h", ".cc"):
                    continue
                for folder, header in includes_of(path):
                    if header == PROFILE or folder not in LAYERS:
                        continue
                    if LAYERS.index(folder) > rank:
                        faults.append(f"{path.relative_to(ROOT)} includes {header}")
        self.assertEqual(faults, [])

    def test_the_profile_asks_only_allocation_and_messages(self):
        for name in ("profile.h", "profile.cc"):
            for folder, header in includes_of(ROOT / "launcher" / name):
                if header != PROFILE:
                    self.assertIn(folder, ("base", "messages"), f"launcher/{name} includes {header}")


if __name__ == "__main__":
    unittest.main()
