/*
 * Checks the requests sent to a GoPro over HTTP and the reading of its answers. A dialect, open or
 * legacy, turns an operation into a path, query pairs and the keys whose slashes stay as they are;
 * the URI builder then joins these to the camera's base address. Names that are to become path
 * segments have a check of their own.
 */
#include "core/features/session_video/domain/gopro_http_api.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

// Keeps the percent escapes in the text, so the comparisons see the encoding itself.
std::string text(const QUrl& uri) { return uri.toString(QUrl::FullyEncoded).toStdString(); }

TEST(GoProHttpApiTest, BuildsRequestUrisWithEncodedQueriesAndSlashPreservingPaths) {
  const QUrl base(QStringLiteral("http://172.20.110.51:8080/ignored?x=1"));
  // Only the scheme, host and port of the base survive; its own path and query are dropped.
  EXPECT_EQ(text(buildGoProHttpUri(base, "/gopro/media/list")), "http://172.20.110.51:8080/gopro/media/list");
  EXPECT_EQ(text(buildGoProHttpUri(base, "/gopro/media/info", {{"path", "100GOPRO/GX010001.MP4"}}, {"path"})),
            "http://172.20.110.51:8080/gopro/media/info?path=100GOPRO/GX010001.MP4");
  // The last argument lists the keys whose values keep their slashes. Here "p" keeps x/y, while
  // the slash in the other value becomes %2F and its spaces become plus signs.
  EXPECT_EQ(text(buildGoProHttpUri(base, "/q", {{"a b", "c/d e&f"}, {"p", "x/y"}}, {"p"})),
            "http://172.20.110.51:8080/q?a+b=c%2Fd+e%26f&p=x/y");

  const auto& open = GoProHttpDialect::open();
  const auto& legacy = GoProHttpDialect::legacy();
  EXPECT_EQ(open.mediaInfoRequest("100GOPRO/GX010001.MP4"),
            (GoProHttpRequest{"/gopro/media/info", {{"path", "100GOPRO/GX010001.MP4"}}, {"path"}}));
  EXPECT_EQ(legacy.mediaInfoRequest("100GOPRO/GX010001.MP4"),
            (GoProHttpRequest{"/gp/gpMediaMetadata", {{"p", "100GOPRO/GX010001.MP4"}, {"t", "videoinfo"}}, {"p"}}));
  EXPECT_EQ(legacy.thumbnailRequest("100GOPRO/GOPR0001.MP4"),
            (GoProHttpRequest{"/videos/DCIM/100GOPRO/GOPR0001.THM", {}, {}}));
  // The thumbnail path swaps the extension for .THM, so a name without one gives no request. The
  // leading dot of ".hidden" does not start an extension.
  EXPECT_FALSE(legacy.thumbnailRequest("100GOPRO/README"));
  EXPECT_FALSE(legacy.turboTransferRequest(true));
  EXPECT_EQ(open.turboTransferRequest(false), (GoProHttpRequest{"/gopro/media/turbo_transfer", {{"p", "0"}}, {}}));
  EXPECT_FALSE(goProThumbnailPathFor(".hidden"));

  // Camera names reach the file URI percent-encoded, never as path steps.
  EXPECT_EQ(text(goProMediaFileUri(base, "100GOPRO", "a b?.MP4")),
            "http://172.20.110.51:8080/videos/DCIM/100GOPRO/a%20b%3F.MP4");
}

TEST(GoProHttpApiTest, NamesThatCannotBeAPathSegmentAreRefused) {
  // The explicit length 2 covers the letter and the control character after it.
  for (const std::string bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", std::string("a\x01", 2), "tab\there"}) {
    EXPECT_FALSE(isSafeGoProPathPart(bad)) << bad;
  }
  // Only the whole names "." and ".." are refused, so "..MP4" passes, as do letters outside ASCII.
  for (const std::string good : {"100GOPRO", "GX010001.MP4", "..MP4", "é.mp4"}) EXPECT_TRUE(isSafeGoProPathPart(good));
}

TEST(GoProHttpApiTest, ReadsCommandAnswers) {
  const struct {
    const char* answer;
    // Empty means the answer gives no verdict, which differs from false, a reported failure.
    // Success is 0 under "status" but 1 under "result", and a null status lets the result decide.
    std::optional<bool> verdict;
  } cases[] = {
      {R"({"status":0})", true},           {R"({"status":"ok"})", true},     {R"({"status":3})", false},
      {R"({"result":1})", true},           {R"({"result":1.0})", true},      {R"({"result":"Result_Success"})", true},
      {R"({"result":2})", false},          {R"({"result":2.5})", false},     {R"({"status":" 0 "})", true},
      {R"({"status":null,"result":1})", true}, {R"({})", std::nullopt},     {R"([1])", std::nullopt},
      {R"("ok")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSuccessfulGoProCommandResponse(Json::parse(c.answer)), c.verdict) << c.answer;
  }
  // When both keys hold a value, only the status is reported.
  EXPECT_EQ(formatGoProCommandResponse(Json::parse(R"({"status":3,"result":1})")), "status=3");
  EXPECT_EQ(formatGoProCommandResponse(Json::parse(R"({"result":"busy"})")), "result=busy");
}

}  // namespace
}  // namespace quorvane::session_video
