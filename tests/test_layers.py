"""The source folders include one another one way only, in the order the
README gives: each includes only itself and the layers below it."""
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent
LAYERS = ["base", "messages", "profile", "ui", "host", "archive", "runtime", "launcher"]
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
                    if folder in LAYERS and LAYERS.index(folder) > rank:
                        faults.append(f"{path.relative_to(ROOT)} includes {header}")
        self.assertEqual(faults, [])


if __name__ == "__main__":
    unittest.main()
