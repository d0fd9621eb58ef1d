/*
 * Checks the values that describe a USB volume and the files on it: how a folder path yields a
 * label, how a file's relative path yields its parent folder, and the exact texts these values and
 * their exceptions print.
 */
#include "core/features/session_video/domain/usb_volume.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

TEST(UsbDocumentEntryTest, ParentFolderIsTheLastFolderSegment) {
  struct Case {
    const char* relativePath;
    const char* folder;
  };
  // Empty segments don't count: "DCIM/100GOPRO/" has the segments DCIM and 100GOPRO, so the last
  // is taken as the name and DCIM is the folder.
  for (const Case c : {Case{"DCIM/100GOPRO/GX010001.MP4", "100GOPRO"}, Case{"GX010001.MP4", ""},
                       Case{"DCIM/100GOPRO/", "DCIM"}, Case{"a/b", "a"}, Case{"/x.wav", ""}, Case{"", ""}}) {
    EXPECT_EQ(UsbDocumentEntry{.relativePath = c.relativePath}.parentFolder(), c.folder) << c.relativePath;
  }
}

TEST(UsbVolumeTest, AFolderVolumeIsLabelledByItsLastSegmentAndTextFormsRead) {
  EXPECT_EQ(folderVolume("/media/card/"), (UsbVolume{"/media/card/", "card", std::nullopt, false}));
  // The root path has no segment to use as a label, so it stays unset rather than empty.
  EXPECT_EQ(folderVolume("/").label, std::nullopt);
  EXPECT_EQ(folderVolume("/media/card").toString(), "UsbVolume(label: card, uuid: null, removable: false)");
  EXPECT_EQ((UsbDocumentEntry{.relativePath = "DCIM/a.MP4", .sizeBytes = 42}).toString(),
            "UsbDocumentEntry(relativePath: DCIM/a.MP4, sizeBytes: 42)");
  EXPECT_STREQ(UsbVolumeDisconnectedException("Source file vanished mid-import.").what(),
               "UsbVolumeDisconnectedException: USB volume was lost mid-operation (Source file vanished mid-import.)");
  EXPECT_STREQ(UsbVolumeUnavailableException("no active USB volume grant").what(),
               "UsbVolumeUnavailableException: no readable USB volume available (no active USB volume grant)");
}

}  // namespace
}  // namespace quorvane::session_video
