"""The JSON library's header is included by core/platform/json/json_value.h alone.

That header replaces the destructor of the code base's JSON type (so that destroying a value never allocates); a
translation unit that includes the library's header without it would destroy the same type another way.
"""

import os
import re
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ONLY = os.path.join("core", "platform", "json", "json_value.h")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]nlohmann/', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
SKIPPED = {".git", "build", "node_modules", "third_party"}


def including_files(root):
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = [d for d in subdirectories if d not in SKIPPED and not d.startswith("build")]
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                if INCLUDE.search(source.read()):
                    found.append(os.path.relpath(path, root))
    return sorted(found)


class JsonHeaderIncludeTest(unittest.TestCase):
    def test_only_the_json_value_header_includes_the_library(self):
        self.assertEqual(including_files(ROOT), [ONLY])


if __name__ == "__main__":
    sys.exit(unittest.main())
