/*
 * Drives the folder access channel from the app's end of a hub, with the folder dialog and the
 * volume list replaced by the fixture's lambdas. A pick answers a path, a bookmark and a stale
 * flag; the tests then change the disk or the volume list and hand the same bookmark back to
 * resolveBookmark. Each call is awaited before the next, so whatever a test stores in the fixture
 * beforehand is what that call sees. Holder counts, read straight from the channel, show which
 * calls keep hold of a folder.
 */
#include "runner/channels/desktop_folder_access_channel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"

namespace quorvane::host {
namespace {

using channels::ChannelBytes;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using quorvane::testing::await;

// The channel with a panel that answers what the test queues, and a volume list the test sets.
struct FolderAccessFixture {
  // Both lambdas read the fixture's fields when they are called, not when they are built, so a
  // test can change nextPick or volumes between two calls.
  FolderAccessFixture()
      : channel(hub.hostEnd(), nullptr,
                [this](QWidget*, const QString& title, std::function<void(std::optional<QString>)> done) {
                  titles.push_back(title);
                  // Answers before the panel function returns; an empty nextPick plays the user
                  // cancelling the dialog.
                  done(nextPick);
                },
                [this] { return volumes; }),
        app(hub.appEnd(), "com.quorvane.desktop/folder_access") {}

  MethodReply call(const std::string& method, ChannelValue arguments = {}) {
    return await(app.call(method, std::move(arguments)));
  }
  MethodReply resolve(const ChannelBytes& bookmark) { return call("resolveBookmark", ChannelMap{{"bookmark", bookmark}}); }

  channels::ChannelHub hub;
  std::optional<QString> nextPick;
  std::vector<QString> titles;
  std::vector<MountedVolume> volumes;
  // Declared after the hub and the fields its lambdas use, so it is built after them and destroyed
  // before them.
  DesktopFolderAccessChannel channel;
  channels::MethodChannel app;
};

// These helpers dereference without a check, so use them only on replies that carry a map with the
// wanted key; an error reply has to be caught first.
const ChannelMap& mapOf(const MethodReply& reply) { return *reply.value.asMap(); }
std::string pathOf(const MethodReply& reply) { return *mapOf(reply).find("path")->asString(); }
// The reference points into the reply. Callers that pass a temporary reply must copy the bytes in
// the same statement, as the tests do with a plain auto.
const ChannelBytes& bookmarkOf(const MethodReply& reply) {
  return mapOf(reply).find("bookmark")->as<ChannelBytes>();
}
bool staleOf(const MethodReply& reply) { return mapOf(reply).find("stale")->as<bool>(); }

TEST(DesktopFolderAccessChannel, PicksAFolderAndResolvesItsBookmarkLater) {
  QTemporaryDir root;
  const QString folder = root.filePath("footage");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Taken while the folder exists, since canonicalFilePath gives an empty string for a missing
  // path. The temporary directory may lie behind a symbolic link, and the channel answers the
  // resolved path.
  const auto canonical = QFileInfo(folder).canonicalFilePath();
  FolderAccessFixture f;

  f.nextPick.reset();
  EXPECT_TRUE(f.call("pickFolder", ChannelMap{{"dialogTitle", "Footage"}}).value.isNull());
  f.nextPick = folder;
  const auto picked = f.call("pickFolder", ChannelMap{{"dialogTitle", ""}});
  ASSERT_TRUE(picked.isSuccess()) << picked.code;
  EXPECT_EQ(f.titles, (std::vector<QString>{"Footage", ""}));
  EXPECT_EQ(pathOf(picked), canonical.toStdString());
  EXPECT_FALSE(staleOf(picked));
  const auto bookmark = bookmarkOf(picked);
  // The bookmark opens with a four-byte tag.
  EXPECT_EQ(std::string(bookmark.begin(), bookmark.begin() + 4), "QVFB");
  EXPECT_EQ(f.channel.holdersOf(canonical), 1);

  // Two resolutions add two holders and give the bytes back unchanged.
  for (int i = 0; i < 2; ++i) {
    const auto resolved = f.resolve(bookmark);
    ASSERT_TRUE(resolved.isSuccess()) << resolved.code;
    EXPECT_EQ(pathOf(resolved), canonical.toStdString());
    EXPECT_EQ(bookmarkOf(resolved), bookmark);
    EXPECT_FALSE(staleOf(resolved));
  }
  EXPECT_EQ(f.channel.holdersOf(canonical), 3);

  // The folder replaced by another of the same name: stale, with fresh bytes that resolve as current.
  // The old folder is kept under another name, so the new one cannot take its inode.
  ASSERT_TRUE(QDir().rename(folder, root.filePath("footage.old")));
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto replaced = f.resolve(bookmark);
  ASSERT_TRUE(replaced.isSuccess()) << replaced.code;
  EXPECT_TRUE(staleOf(replaced));
  // Fresh bytes matter because the old bookmark still describes the replaced folder and would stay
  // stale at each later resolution.
  EXPECT_NE(bookmarkOf(replaced), bookmark);
  EXPECT_FALSE(staleOf(f.resolve(bookmarkOf(replaced))));
}

TEST(DesktopFolderAccessChannel, FindsTheFolderOnAVolumeWithTheSameLabel) {
  QTemporaryDir first;
  QTemporaryDir second;
  ASSERT_TRUE(QDir().mkpath(first.filePath("DCIM/100GOPRO")));
  ASSERT_TRUE(QDir().mkpath(second.filePath("DCIM/100GOPRO")));
  FolderAccessFixture f;
  f.volumes = {{first.path(), "CARD"}};
  f.nextPick = first.filePath("DCIM/100GOPRO");
  const auto bookmark = bookmarkOf(f.call("pickFolder"));

  // The card now mounts elsewhere.
  ASSERT_TRUE(first.remove());
  // The matching volume comes second, so taking the first entry would fail; the folder is found by
  // label, then by its path below the mount point.
  f.volumes = {{"/nowhere", "OTHER"}, {second.path(), "CARD"}};
  const auto moved = f.resolve(bookmark);
  ASSERT_TRUE(moved.isSuccess()) << moved.code;
  EXPECT_EQ(pathOf(moved), QFileInfo(second.filePath("DCIM/100GOPRO")).canonicalFilePath().toStdString());
  EXPECT_TRUE(staleOf(moved));

  // The folder still exists at the second path, but no volume carries the label CARD any more, so
  // the bookmark must not resolve there.
  f.volumes = {{second.path(), "OTHER"}};
  const auto gone = f.resolve(bookmark);
  EXPECT_EQ(gone.code, "bookmark_resolution_failed");
  EXPECT_EQ(gone.message, "The selected folder could not be accessed.");
}

TEST(DesktopFolderAccessChannel, RefusesBadBookmarksAndFiles) {
  QTemporaryDir root;
  FolderAccessFixture f;
  f.nextPick = root.path();
  const auto bookmark = bookmarkOf(f.call("pickFolder"));

  // Arguments are checked on the main thread, without any work on the workers.
  const int workBefore = f.channel.workStarted();
  // In turn: empty bytes, text where bytes are needed, no bookmark key, and arguments that are no
  // map.
  for (const ChannelValue& arguments :
       {ChannelValue(ChannelMap{{"bookmark", ChannelBytes{}}}), ChannelValue(ChannelMap{{"bookmark", "QVFB"}}),
        ChannelValue(ChannelMap{}), ChannelValue("QVFB")}) {
    const auto reply = f.call("resolveBookmark", arguments);
    EXPECT_EQ(reply.code, "invalid_bookmark");
    EXPECT_EQ(reply.message, "A folder bookmark is required.");
  }
  EXPECT_EQ(f.channel.workStarted(), workBefore);

  auto wrongVersion = bookmark;
  // The version byte follows the four-byte tag, at index 4.
  wrongVersion[4] = 9;
  auto truncated = bookmark;
  truncated.resize(bookmark.size() - 3);
  // One byte over the limit, with the good bookmark in front and blanks behind it.
  ChannelBytes oversized(DesktopFolderAccessChannel::kMaxBookmarkBytes + 1, ' ');
  std::copy(bookmark.begin(), bookmark.end(), oversized.begin());
  // The hex escape ends at the bracket, which is no hex digit, so the tag is followed by one byte
  // of value 1 and then a JSON array.
  const std::string notJson = "QVFB\x01[1,2]";
  for (const auto& bytes : {wrongVersion, truncated, oversized, ChannelBytes(notJson.begin(), notJson.end()),
                            ChannelBytes{'Q', 'V'}}) {
    // These are all non-empty bytes, so they pass the argument check and fail later, under the
    // other code.
    EXPECT_EQ(f.resolve(bytes).code, "bookmark_resolution_failed");
  }

  // A bookmark that now names a file: not a folder, and no holder left behind.
  const QString file = root.filePath("clip");
  // Made as a folder first so that the pick succeeds and yields a bookmark for this path.
  ASSERT_TRUE(QDir().mkpath(file));
  f.nextPick = file;
  const auto fileBookmark = bookmarkOf(f.call("pickFolder"));
  const auto canonical = QFileInfo(file).canonicalFilePath();
  ASSERT_TRUE(QDir(file).removeRecursively());
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The successful pick may still be counted for this path, so the failed resolution is measured
  // against the present count rather than zero.
  const int holders = f.channel.holdersOf(canonical);
  const auto reply = f.resolve(fileBookmark);
  EXPECT_EQ(reply.code, "bookmark_access_failed");
  EXPECT_EQ(reply.message, "The selection is not a folder.");
  EXPECT_EQ(f.channel.holdersOf(canonical), holders);

  f.nextPick = file;
  const auto pickedFile = f.call("pickFolder");
  EXPECT_EQ(pickedFile.code, "folder_pick_failed");
  EXPECT_EQ(pickedFile.message, "The selection is not a folder.");
  EXPECT_TRUE(f.call("forgetFolder").isNotImplemented());
}

}  // namespace
}  // namespace quorvane::host
