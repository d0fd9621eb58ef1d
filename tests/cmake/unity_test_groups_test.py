"""The unity batch sorter on library files: names a using-directive brings in keep files apart."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "unity_test_groups.py")

# A file-local helper in the enclosing namespace.
LOCAL_HELPER = """
namespace quorvane::desktop {
namespace {
QString qtext(std::string_view s) { return QString(); }
}  // namespace
void consent() { qtext("a"); }
}  // namespace quorvane::desktop
"""

# The same name in a file-named namespace of the file itself, opened with a using-directive.
OWN_NAMESPACE_OPENED = """
namespace quorvane::desktop {
namespace add_lap {
QString qtext(std::string_view s) { return QString(); }
}  // namespace add_lap
using namespace add_lap;
void dialog() { qtext("b"); }
}  // namespace quorvane::desktop
"""

# A header declaring the name in a namespace that the next file opens.
HEADER = """
#pragma once
namespace quorvane::desktop::lap_text {
QString qtext(std::string_view s);
}  // namespace quorvane::desktop::lap_text
"""

HEADER_NAMESPACE_OPENED = """
#include "{header}"
namespace quorvane::desktop {
using namespace lap_text;
void page() { qtext("c"); }
}  // namespace quorvane::desktop
"""

UNRELATED = """
namespace quorvane::desktop {
namespace {
int rowHeight() { return 3; }
}  // namespace
}  // namespace quorvane::desktop
"""


class LibraryBatchesTest(unittest.TestCase):
    def batches(self, folder, sources, *options):
        paths = []
        for name, text in sources:
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(path)
        output = os.path.join(folder, "groups.cmake")
        subprocess.run([sys.executable, SCRIPT, *options, output, "24", *paths], check=True)
        groups = {}
        for path, group in re.findall(r'SOURCE "([^"]+)" PROPERTY UNITY_GROUP "([^"]+)"', open(output).read()):
            groups[os.path.basename(path)] = group
        return groups

    def test_files_share_a_batch_only_when_a_directive_brings_in_no_name_of_the_other(self):
        cases = [
            # (what, the second file, whether the two may share a batch)
            ("a directive opening the file's own namespace", OWN_NAMESPACE_OPENED, False),
            ("a directive opening a namespace of an included header", HEADER_NAMESPACE_OPENED, False),
            ("no name in common", UNRELATED, True),
        ]
        for what, second, together in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                header = os.path.join(folder, "lap_text.h")
                with open(header, "w", encoding="utf-8") as f:
                    f.write(HEADER)
                groups = self.batches(folder, [("a_consent.cpp", LOCAL_HELPER),
                                               ("b_second.cpp", second.replace("{header}", header))], "--library")
                self.assertEqual(groups["a_consent.cpp"] == groups["b_second.cpp"], together)


if __name__ == "__main__":
    unittest.main()
