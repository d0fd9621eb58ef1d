/*
 * Checks how a failed write to the data folder is put into words for the driver. A std::error_code
 * becomes a short reason, and the body sets that reason and the folder's path into a full
 * sentence. English is compared word for word; Arabic is compared with its own message table and
 * for the marks around left-to-right text.
 */
#include "l10n/labels/data_folder_labels.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/message_table_checks.h"

namespace quorvane::l10n {
namespace {

using table_checks::catalogue;

// The reasons a driver meets most (a read-only drive, a folder they may not write, a full drive) read in their
// language; any other is the system's own words, never dropped.
TEST(DataFolderLabelsTest, ANotWritableFolderSaysWhichAndWhyInTheDriversWords) {
  const auto english = catalogue("en");
  struct Case {
    int error;
    const char* reason;
  };
  // EACCES and EPERM share one reason, as do ENOSPC and EDQUOT. EISDIR has no reason of its own,
  // so the text expected is what generic_category() gives for it.
  const Case cases[] = {
      {EROFS, "the drive it is on is read-only"},     {EACCES, "you have no permission to write there"},
      {EPERM, "you have no permission to write there"}, {ENOSPC, "the drive is full"},
      {EDQUOT, "the drive is full"},                   {EISDIR, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(dataFolderNotWritableReason(*english, std::error_code(c.error, std::generic_category())), c.reason);
  }
  EXPECT_EQ(dataFolderNotWritableBody(*english, "/media/card/quorvane", std::error_code(EROFS, std::generic_category())),
            "The data folder /media/card/quorvane cannot be written: the drive it is on is read-only. Quorvane keeps "
            "your sessions there, so make the folder writable, then open Quorvane again.");
  const auto arabic = catalogue("ar");
  const std::string body =
      dataFolderNotWritableBody(*arabic, "/media/card/quorvane", std::error_code(EROFS, std::generic_category()));
  // U+2066 and U+2069 open and close a left-to-right isolate, which keeps the path's slashes in
  // order inside right-to-left text.
  EXPECT_NE(body.find("\u2066/media/card/quorvane\u2069"), std::string::npos) << "the path in its own order";
  EXPECT_NE(body.find(arabic->desktopDataFolderReadOnly()), std::string::npos);
  EXPECT_EQ(dataFolderNotWritableReason(*arabic, std::error_code(EISDIR, std::generic_category())),
            "\u2066Is a directory\u2069");
}

}  // namespace
}  // namespace quorvane::l10n
