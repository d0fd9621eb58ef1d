/*
 * Checks how a log message is reduced to a template in which names, paths, numbers and ids become
 * placeholders, so that messages about the same problem compare equal. Table cases fix each
 * placeholder, pairs show that differing details converge, and long inputs test the cut.
 */
#include "core/platform/logging/message_template.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

namespace quorvane {
namespace {

struct TemplateCase {
  std::string message;
  std::string expected;
};

TEST(DiagnosticMessageTemplateTest, ReplacesPersonalAndVaryingPartsWithPlaceholders) {
  // Several rows sit on a boundary. A number takes its unit with it, so "350 ms" becomes one <n>.
  // A quoted path becomes <path>, not <q>, and the apostrophe in "Can't" opens no quote. The
  // mixed-case key is replaced at 16 letters but kept at 15, while the 22-letter
  // VeryLongIdentifierName stays.
  const TemplateCase cases[] = {
      {"", "<empty>"},
      {"  \n\t ", "<empty>"},
      {"Failed to open: GX010123.MP4", "Failed to open: <file>"},
      {"Failed to open: My Track Day.mov", "Failed to open: <file>"},
      {"Copied clip GX010123.MP4 to card", "Copied clip <file> to card"},
      {"Session 123e4567-e89b-12d3-a456-426614174000 missing", "Session <id> missing"},
      {"Seek took 350 ms", "Seek took <n>"},
      {"Seek took 12ms after 3 tries", "Seek took <n> after <n> tries"},
      {"Cannot read /home/alice/videos/lap one.mp4", "Cannot read <path>"},
      {"Cannot read /var/data/x: permission denied", "Cannot read <path>: permission denied"},
      {"Cannot read 'C:\\Users\\bob\\x.mp4' now", "Cannot read <path> now"},
      {"Import of data/sessions/abc/gps from card", "Import of <path> from card"},
      {"User bob.smith+tag@example.co.uk denied", "User <email> denied"},
      {"Fetch https://tiles.example.com/a/1/2.png?k=1 failed", "Fetch <url> failed"},
      {"Said 'hello there' loudly", "Said <q> loudly"},
      {"Can't open the clip", "Can't open the clip"},
      {"Unterminated 'quote runs to the end", "Unterminated <q>"},
      {"Camera 00:1A:2B:3C:4D:5E paired", "Camera <mac> paired"},
      {"Address 0x7fff12 bad", "Address <hex> bad"},
      {"Hash deadbeefcafe differs", "Hash <hex> differs"},
      {"Token abc123def456ghi rejected", "Token <id> rejected"},
      {"Key aBcDeFgHiJkLmNoP rejected", "Key <id> rejected"},
      {"Key aBcDeFgHiJkLmNo rejected", "Key aBcDeFgHiJkLmNo rejected"},
      {"Found VeryLongIdentifierName here", "Found VeryLongIdentifierName here"},
      {"Lap   took\n  -1.5e3 s", "Lap took <n>"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnosticMessageTemplate(c.message), c.expected) << c.message;
}

TEST(DiagnosticMessageTemplateTest, MessagesThatDifferOnlyInDetailShareATemplate) {
  const std::string pairs[][2] = {
      {"Probe failed: GX010001.MP4", "Probe failed: GOPR9999.mp4"},
      {"Session 00000000-0000-0000-0000-000000000001 gone", "Session ffffffff-ffff-ffff-ffff-ffffffffffff gone"},
      {"Decode took 12 ms", "Decode took 3500 ms"},
      {"Cannot write /tmp/a/b.json", "Cannot write /Users/carol/Library/c.json"},
  };
  for (const auto& pair : pairs) {
    EXPECT_EQ(diagnosticMessageTemplate(pair[0]), diagnosticMessageTemplate(pair[1])) << pair[0];
  }
}

TEST(DiagnosticMessageTemplateTest, CutsLongMessagesWithAnEllipsis) {
  std::string message;
  while (message.size() < 5000) message += "lorem ipsum dolor sit amet ";
  // The ellipsis takes three bytes in UTF-8 but one unit in a QString, so lengths are measured
  // after conversion: 200 characters plus the ellipsis make 201.
  const QString result = QString::fromStdString(diagnosticMessageTemplate(message));
  EXPECT_LE(result.size(), 201);
  EXPECT_TRUE(result.endsWith(QStringLiteral("…")));

  // A message just over the cut loses its (possibly cut) last word to "…".
  std::string justOver(1020, 'a');
  // 5 + 1015 characters put the last word at 1020, and its 16 characters with the space bring the
  // message to 1036.
  justOver = "Word " + std::string(1015, 'x') + " tail-of-message";
  const std::string shortened = diagnosticMessageTemplate(justOver);
  EXPECT_EQ(shortened.find("tail"), std::string::npos);
  EXPECT_EQ(QString::fromStdString(shortened).size(), 201);
}

TEST(DiagnosticMessageTemplateTest, NamesFileRecognisesMediaAndDataExtensions) {
  EXPECT_TRUE(namesFile("clip.MP4"));
  EXPECT_TRUE(namesFile("session.ndjson"));
  // The extension must match in full, so a known one with an extra letter does not count; case is
  // ignored, as "clip.MP4" shows.
  EXPECT_FALSE(namesFile("archive.mp4x"));
  EXPECT_FALSE(namesFile("no extension"));
}

}  // namespace
}  // namespace quorvane
