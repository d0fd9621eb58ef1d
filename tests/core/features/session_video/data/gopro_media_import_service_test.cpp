/*
 * Runs the GoPro import service against a scripted HTTP server on the loopback interface and
 * checks the requests it sends, the files it leaves and the log entries it writes. A virtual clock
 * drives the service and its HTTP client, and the request hook stamps arrivals with the same
 * clock, so retry waits are measured without real waiting. The base fixture wires the service to
 * that server, a scanner whose candidates a test can change, and a link store in a temporary
 * directory. Tests script the answers first and then run a coroutine; those that call a single
 * request or download directly set the transport before it. The derived fixture adds an earlier
 * linked clip and whole-match downloads, which find the camera through the scanner themselves.
 */
#include "core/features/session_video/data/gopro_media_import_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/platform/database/state_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock_await.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
constexpr std::int64_t kMiB = 1024 * 1024;

class FreeSpace final : public PhoneStorageUsageProvider {
 public:
  // The figure is 2^40, far above the 40 MiB of the largest clip used here. The operand is widened
  // to 64 bits before the shift, because shifting a 32-bit int by 40 places is undefined.
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override {
    co_return PhoneStorageUsage{std::int64_t{1} << 40};
  }
};

// Stands in for USB detection. Tests assign or clear the candidates while the service holds the
// same object, which is how a camera is plugged in or pulled out in the middle of a test.
class FakeScanner final : public camera::GoProUsbCameraScanner {
 public:
  std::vector<QUrl> candidateBaseUris() override {
    ++scans;
    return candidates;
  }
  std::vector<QUrl> candidates;
  int scans = 0;
};

// Bytes that differ at every position of a MiB, so a resumed file that skipped or repeated a range shows.
QByteArray patterned(std::int64_t size, char salt = 0) {
  QByteArray bytes(size, Qt::Uninitialized);
  // Multiplying by 31 alone would repeat every 256 bytes; adding i / 251 breaks that cycle. With
  // salt 0, byte 0 is 0, while byte 256 gives 7936 + 1, which masks to 1. The salt shifts the
  // whole pattern, so bodies made with different salts differ.
  for (std::int64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251 + salt) & 0xff);
  return bytes;
}

class GoProMediaImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path().toStdString());
    // The store takes its root directory here, so root_ has to be set before this line, and the
    // service below in turn needs the finished store.
    links_ = std::make_shared<FileSessionVideoLinkStore>(guard_, std::make_shared<Mp4VideoMetadataProbe>(), gate_, root_);
    scanner_->candidates = {QUrl(camera_.url())};
    session_.id = "session-1";
    session_.localKey = "k";
    // The session runs from 22:10 to 22:30 UTC, a window chosen together with the creation time in
    // the sample listing so that the clip falls inside it.
    session_.startedAt = DateTime::utc(2023, 11, 14, 22, 10);
    session_.stoppedAt = DateTime::utc(2023, 11, 14, 22, 30);
    // The same clock goes to the HTTP client and to the service, so request timeouts and retry
    // waits advance together under run().
    service_ = std::make_unique<GoProMediaImportService>(
        [] { return std::make_shared<UsbOnlyGoProMediaAccessConnector>(); }, scanner_, links_,
        std::make_shared<VideoImportStorageGuard>(std::make_shared<FreeSpace>()), std::make_shared<FreeSpace>(),
        makeQtGoProHttpClient(clock_), clock_, patientSettings());
    // Qt's HTTP layer sends a GET again on a fresh connection where the first closed before it read any of the
    // answer (a camera that drops at once, a loaded machine): the camera sees the same request twice at one
    // instant, while the download made one attempt. The waits between attempts are seconds, so a request that
    // repeats the one before it at the same instant is that resend, not an attempt.
    camera_.onRequest([this](const QString& path) {
      const QByteArray head = camera_.heads().back();
      const std::int64_t now = clock_->nowMicros();
      // Both the head and the instant must match the previous request. The same head at a later
      // instant is a real retry, and a different head at the same instant is a separate request.
      const bool resent = !arrivals_.empty() && arrivals_.back().second == now && lastHead_ == head;
      lastHead_ = head;
      // Only arrivals_ leaves resends out. The server's own request and head lists still hold
      // them, so checks on the number or spacing of attempts read arrivals_.
      if (!resent) arrivals_.emplace_back(path, now);
    });
  }

  // The clock moves on while real loopback I/O is under way (see awaitAdvancing): time limits far above the
  // waits under test keep a loaded machine from timing a request out.
  static GoProMediaImportService::Settings patientSettings() {
    GoProMediaImportService::Settings settings;
    settings.probeLimit = settings.wiredControlLimit = settings.getLimit = std::chrono::minutes(2);
    settings.requestTimeout = settings.idleTimeout = std::chrono::minutes(5);
    return settings;
  }

  template <typename T>
  T run(QCoro::Task<T>&& task) {
    return testing::awaitAdvancing(*clock_, std::move(task));
  }
  void runVoid(QCoro::Task<void>&& task) {
    // Wraps a task without a result in one that yields a bool, because run() returns a value. The
    // inner task is passed as a parameter rather than captured: parameters are moved into the
    // coroutine frame and live as long as the coroutine, while captures live only as long as the
    // lambda object.
    run([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
      co_await std::move(inner);
      co_return true;
    }(std::move(task)));
  }

  // Returns matches in log order from the importer's own scope. Nothing clears the log between the
  // steps of a test, so a prefix has to name the clip when an earlier step could have logged the
  // same kind of message.
  std::vector<std::string> messages(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
      if (entry.scope == "gopro_video_import" && entry.message.starts_with(prefix)) found.push_back(entry.message);
    }
    return found;
  }

  // Counts by prefix over everything the server has received since the fixture was built, so a
  // path without its query string also matches the requests that carry one.
  std::int64_t requestsTo(const QString& prefix) const {
    return std::count_if(camera_.requests().begin(), camera_.requests().end(),
                         [&](const QString& r) { return r.startsWith(prefix); });
  }

  void listing(const std::string& json) { camera_.set("/gopro/media/list", {.body = QByteArray::fromStdString(json)}); }

  // Each segment gets a group of its own, named after its file, and spans one second. Tests that
  // need chapters of one recording overwrite the group and chapter afterwards. An empty size
  // stands for a listing that gave none.
  static VideoImportSegment segmentFor(const std::string& name, std::optional<std::int64_t> size) {
    VideoImportSegment segment;
    segment.file = ImportMediaFile{.folder = "100GOPRO", .name = name, .sizeBytes = size, .durationMs = 1000};
    segment.groupId = "100GOPRO/" + name;
    segment.sessionEndMs = 1000;
    return segment;
  }

  SessionVideoDownloadDestination destination(const std::string& name) const {
    // The suffix is appended to the full name, giving A.MP4.part beside A.MP4, so a partial file
    // and its finished target are separate paths that tests can check independently.
    const fs::path target = root_ / "download" / name;
    return {target, fs::path(target.string() + ".part")};
  }

  // Downloads a single file as number one of one, without going through detection or the link
  // store, so the caller has to set the transport first.
  QCoro::Task<DownloadedGoProFile> download(const std::string& name, std::optional<std::int64_t> listed) {
    return service_->downloadFile(0, destination(name), 1, 1, {}, {}, std::int64_t{0}, 0, segmentFor(name, listed));
  }

  std::vector<QByteArray> rangeHeaders() const {
    std::vector<QByteArray> ranges;
    for (const auto& head : camera_.heads()) {
      for (const QByteArray& line : head.split('\n')) {
        // Header names are case-insensitive, hence the lowering before the comparison. Trimming
        // removes the carriage return that splitting at the newline leaves behind.
        if (line.toLower().startsWith("range:")) ranges.push_back(line.trimmed().toLower());
      }
    }
    return ranges;
  }

  testing::ScopedAppLogging logging_;
  // Members are destroyed in reverse order of declaration, so the service goes before the link
  // store, scanner, clock and server it was built on, and the directory outlives everything that
  // may hold files in it.
  QTemporaryDir dir_;
  fs::path root_;
  LoopbackHttpServer camera_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  std::shared_ptr<FakeScanner> scanner_ = std::make_shared<FakeScanner>();
  std::shared_ptr<SessionVideoOperationGate> gate_ = std::make_shared<SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_ =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<FileSessionVideoLinkStore> links_;
  SessionRecordingSummary session_;
  std::unique_ptr<GoProMediaImportService> service_;
  std::vector<std::pair<QString, std::int64_t>> arrivals_;
  QByteArray lastHead_;
};

// The clip gives its size as a string and the thumbnail file gives it as a number, so the parser
// has to accept the string form to reach the 1000 bytes expected below. The duration is in seconds
// and the times are Unix seconds.
const char* kSampleListing = R"({"media":[{"d":"100GOPRO","fs":[
  {"n":"GX010001.MP4","s":"1000","cre":1700000000,"mod":1700000300,"dur":300},
  {"n":"GX010001.THM","s":20}]}]})";

TEST_F(GoProMediaImportServiceTest, TheSampleListingGivesOneVideoWithItsFactsAndNoRequestForTheThumbnailFile) {
  listing(kSampleListing);
  camera_.set("/gopro/media/info", {.body = R"({"s":1000})"});
  camera_.set("/gopro/media/thumbnail", {.body = "JPEG"});
  camera::CameraDevice device{"GoPro (USB)", "USB-AUTO"};
  // USB-AUTO names no fixed address: the service takes one from the scanner, which is why the
  // wired control request is expected further down.
  const auto media = run(service_->loadMedia(device, {}, {}));
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].key(), "100GOPRO/GX010001.MP4");
  EXPECT_EQ(media[0].sizeBytes, 1000);
  EXPECT_EQ(media[0].durationMs, 300'000);
  // 1700000000 seconds after the epoch is 22:13:20 UTC on this day, inside the session's window,
  // so the match lookup below finds the clip.
  EXPECT_EQ(media[0].createdAt, DateTime::utc(2023, 11, 14, 22, 13, 20));
  EXPECT_EQ(media[0].thumbnailBytes, (std::vector<std::uint8_t>{'J', 'P', 'E', 'G'}));
  EXPECT_EQ(requestsTo("/gopro/media/info?path=100GOPRO/GX010001.MP4"), 1);
  EXPECT_EQ(requestsTo("/gopro/media/info?path=100GOPRO/GX010001.THM"), 0);
  EXPECT_EQ(requestsTo("/gopro/camera/control/wired_usb?p=1"), 1);
  // The load gives the USB link up again.
  EXPECT_EQ(service_->transport(), VideoImportTransport::wifi);

  const auto matches = run(service_->loadMatches(device, {}, session_));
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches[0].segments[0].file.key(), "100GOPRO/GX010001.MP4");
}

TEST_F(GoProMediaImportServiceTest, ASimulatedCameraIsNeverContacted) {
  const auto matches = run(service_->loadMatches(camera::CameraDevice{"Sim", "SIMULATOR-1"}, {}, session_));
  EXPECT_TRUE(matches.empty());
  EXPECT_TRUE(camera_.requests().empty());
  // Zero scans matter as well as zero requests: the simulator identifier has to be recognised
  // before USB detection starts, not after it has looked for a camera.
  EXPECT_EQ(scanner_->scans, 0);
}

TEST_F(GoProMediaImportServiceTest, RefusedStatusesEndTheRetriesAndServerErrorsAreRetriedTwoSecondsApart) {
  // Pins the base address to the loopback server, so that getJson can be called without a
  // detection first adding requests of its own.
  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::usb);
  camera_.set("/missing", {.status = 404});
  camera_.set("/busy", {.status = 503});
  camera_.set("/garbled", {.body = "not json"});
  const struct {
    const char* path;
    std::int64_t requests;
  } cases[] = {{"/missing", 1}, {"/busy", 5}, {"/garbled", 5}};
  // A 404 is final after one request, while a 503 and a body that is not JSON both use up five
  // attempts. A garbled answer is thus treated as a passing fault even though its status was a
  // success.
  for (const auto& c : cases) {
    arrivals_.clear();
    try {
      run(service_->getJson(c.path));
      ADD_FAILURE() << c.path;
    } catch (const db::StateError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("GoPro HTTP request failed for ") + c.path + ": "),
                std::string::npos)
          << error.what();
    }
    ASSERT_EQ(static_cast<std::int64_t>(arrivals_.size()), c.requests) << c.path;
    for (std::size_t i = 1; i < arrivals_.size(); ++i) {
      EXPECT_GE(arrivals_[i].second - arrivals_[i - 1].second, 2'000'000) << c.path;
      // The clock also moves during loopback I/O, so the gap is a range and not an exact value.
      // The upper limit still rules out a wait that doubled to 4 s.
      EXPECT_LT(arrivals_[i].second - arrivals_[i - 1].second, 3'500'000) << c.path;
    }
  }
  try {
    run(service_->getJson("/missing"));
  } catch (const db::StateError& error) {
    EXPECT_NE(std::string(error.what()).find("GoPro returned HTTP 404 for /missing."), std::string::npos);
  }
}

// The older generation is asked only when allowed and only of a camera that answered without the current
// listing; a camera that did not answer is not asked twice, and the import flows' reachability check never
// falls back.
TEST_F(GoProMediaImportServiceTest, TheOlderDialectIsTriedOnlyAfterTheCurrentListingWasRefused) {
  const Response listingAnswer{.body = R"({"media":[]})"};
  const Response missing{.status = 404};
  // A success status alone does not settle the dialect: an HTML page at the current path leads on
  // to the older one, where a media field that is an object instead of an array is rejected too. A
  // 501 counts like a 404, but a 500 ends the search without a second request.
  const struct {
    const char* name;
    Response open;
    Response legacy;
    bool allowLegacy;
    std::optional<GoProHttpGeneration> dialect;
    std::vector<QString> asked;
  } cases[] = {
      {"current listing", listingAnswer, listingAnswer, true, GoProHttpGeneration::openGoPro, {"/gopro/media/list"}},
      {"older camera", missing, listingAnswer, true, GoProHttpGeneration::legacy,
       {"/gopro/media/list", "/gp/gpMediaList"}},
      {"older camera, fallback not allowed", missing, listingAnswer, false, std::nullopt, {"/gopro/media/list"}},
      {"not a listing at either path", {.body = "<html>"}, {.body = R"({"media":{}})"}, true, std::nullopt,
       {"/gopro/media/list", "/gp/gpMediaList"}},
      {"current path unsupported", {.status = 501}, listingAnswer, true, GoProHttpGeneration::legacy,
       {"/gopro/media/list", "/gp/gpMediaList"}},
      {"camera failing", {.status = 500}, listingAnswer, true, std::nullopt, {"/gopro/media/list"}},
  };
  for (const auto& c : cases) {
    camera_.set("/gopro/media/list", c.open);
    camera_.set("/gp/gpMediaList", c.legacy);
    // The request list keeps growing across the cases, so each case compares only the part added
    // after this mark.
    const auto before = camera_.requests().size();
    const std::optional<GoProHttpDialect> dialect =
        run(service_->resolveGoProHttpDialect(c.allowLegacy, QUrl(camera_.url())));
    EXPECT_EQ(dialect ? std::optional(dialect->generation) : std::nullopt, c.dialect) << c.name;
    if (dialect) {
      EXPECT_EQ(*dialect, c.dialect == GoProHttpGeneration::legacy ? GoProHttpDialect::legacy() : GoProHttpDialect::open())
          << c.name;
    }
    EXPECT_EQ(std::vector<QString>(camera_.requests().begin() + std::ptrdiff_t(before), camera_.requests().end()), c.asked)
        << c.name;
  }

  // An older camera does not count as reachable for the import flows: only the current listing is asked.
  camera_.set("/gopro/media/list", missing);
  camera_.set("/gp/gpMediaList", listingAnswer);
  const auto before = camera_.requests().size();
  EXPECT_FALSE(run(service_->isGoProHttpReachable(QUrl(camera_.url()))));
  // The older path would have answered with a valid listing, so a false result after exactly one
  // new request shows that it was not consulted.
  EXPECT_EQ(camera_.requests().size(), before + 1);
}

TEST_F(GoProMediaImportServiceTest, APositivePollIsRememberedAndOnlyAGoProListingCountsAsACamera) {
  listing(R"({"media":[]})");
  EXPECT_TRUE(run(service_->isUsbCameraDetected()));
  const auto asked = camera_.requests().size();
  EXPECT_TRUE(run(service_->isUsbCameraDetected()));
  // The second poll sends no request at all. The remembered result still depends on the scanner:
  // once the candidates are cleared, the next poll is negative.
  EXPECT_EQ(camera_.requests().size(), asked);
  scanner_->candidates.clear();
  EXPECT_FALSE(run(service_->isUsbCameraDetected()));
  scanner_->candidates = {QUrl(camera_.url())};

  const struct {
    Response answer;
    GoProMediaListProbe probe;
  } probes[] = {{{.body = R"({"media":{}})"}, GoProMediaListProbe::wrongApi},
                {{.body = "<html>"}, GoProMediaListProbe::wrongApi},
                {{.status = 404}, GoProMediaListProbe::wrongApi},
                {{.status = 501}, GoProMediaListProbe::wrongApi},
                {{.status = 500}, GoProMediaListProbe::unreachable},
                {{.body = R"({"media":[]})"}, GoProMediaListProbe::reachable}};
  // These results line up with the dialect search: the answers classed as wrongApi are those after
  // which the older path is tried, while a 500 is unreachable and stops it. The media field has to
  // be an array; an empty one is enough.
  for (const auto& p : probes) {
    camera_.set("/gopro/media/list", p.answer);
    EXPECT_EQ(run(service_->probeGoProMediaList(QUrl(camera_.url()), GoProHttpDialect::open())), p.probe);
  }

  // No candidate validates: one more try after the grace period, then the camera-not-found failure.
  camera_.set("/gopro/media/list", {.body = R"({"files":[]})"});
  // The probes above have already filled the list, and the indexes below count from the first
  // request of the detection.
  arrivals_.clear();
  EXPECT_THROW(run(service_->prepareMediaAccess(camera::CameraDevice{"GoPro (USB)", "USB-AUTO"}, {}, {})),
               UsbCameraNotFoundException);
  EXPECT_EQ(service_->transport(), VideoImportTransport::wifi);
  EXPECT_EQ(service_->activeBaseUri(), QUrl(QStringLiteral("http://10.5.5.9:8080")));
  ASSERT_EQ(arrivals_.size(), 4u);  // wired control and listing, twice
  // The order is control, listing, control, listing, so the gap between index 1 and index 2 is the
  // grace period between the two tries.
  EXPECT_GE(arrivals_[2].second - arrivals_[1].second, 2'500'000);

  // A cancellation during the grace wait stops the detection.
  int asks = 0;
  // The callback answers false three times and true from the fourth call on, so detection is
  // already under way when the cancellation arrives.
  EXPECT_THROW(run(service_->prepareMediaAccess(camera::CameraDevice{"GoPro (USB)", "USB-AUTO"},
                                                [&] { return ++asks > 3; }, {})),
               db::StateError);
}

TEST_F(GoProMediaImportServiceTest, TurboTransferAnswersAreRead) {
  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::wifi);
  const struct {
    const char* answer;
    bool accepted;
  } cases[] = {{"{}", true}, {R"({"status":0})", true}, {R"({"status":3})", false}, {"nonsense", false}};
  // An object without a status counts as accepted, just like status 0. Any failure simply yields
  // false: unlike getJson, which asks five times when it gets a garbled body, this call does not
  // retry.
  for (const auto& c : cases) {
    camera_.set("/gopro/media/turbo_transfer", {.body = c.answer});
    arrivals_.clear();
    EXPECT_EQ(run(service_->trySetTurboTransfer(true)), c.accepted) << c.answer;
    EXPECT_EQ(arrivals_.size(), 1u) << "one attempt only";
  }
}

// ---- One file -----------------------------------------------------------------------------------------------

TEST_F(GoProMediaImportServiceTest, ADroppedTransferResumesWithARangeAndEndsByteIdentical) {
  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::usb);
  const QByteArray body = patterned(40 * kMiB);
  // The first answer closes after 10 MiB of 40 and the second honours ranges, so the complete file
  // is joined from two answers. Comparing every byte afterwards catches a gap or an overlap at the
  // seam.
  camera_.setSequence("/videos/DCIM/100GOPRO/GX010001.MP4",
                      {{.body = body, .honourRanges = true, .dropAfterBytes = 10 * kMiB}, {.body = body, .honourRanges = true}});
  const auto file = run(download("GX010001.MP4", 40 * kMiB));
  EXPECT_EQ(file.writtenBytes, 41'943'040);
  EXPECT_EQ(testing::readFileText(destination("GX010001.MP4").targetFile), body.toStdString());
  EXPECT_FALSE(fs::exists(destination("GX010001.MP4").partFile));
  // The second request resumes where the partial file ends: at 10 MiB, or before it when the network stack
  // dropped what it still held as the connection closed (with a bounded read buffer Qt gives up the bytes it
  // had not yet taken from the socket; how many depends on how far the reader was behind).
  const auto ranges = rangeHeaders();
  ASSERT_EQ(ranges.size(), 1u);
  ASSERT_TRUE(ranges[0].startsWith("range: bytes=") && ranges[0].endsWith("-")) << ranges[0].toStdString();
  // The text before the number is 13 characters long and the closing dash is one more, which
  // leaves size - 14 digits. For "range: bytes=10485760-", 22 characters long, that is the 8
  // digits from position 13.
  const qint64 resumedAt = ranges[0].mid(13, ranges[0].size() - 14).toLongLong();
  EXPECT_GT(resumedAt, 0);
  EXPECT_LE(resumedAt, 10 * kMiB);
  ASSERT_EQ(arrivals_.size(), 2u);
  EXPECT_GE(arrivals_[1].second - arrivals_[0].second, 1'000'000);
  EXPECT_LT(arrivals_[1].second - arrivals_[0].second, 2'000'000);
  // An attempt that kept less than one 8 MiB block counts as fruitless; the first retry waits 1 s either way.
  const int fruitless = resumedAt >= 8 * kMiB ? 0 : 1;
  // The offset appears twice in the message because the first attempt started from nothing: the
  // bytes held so far and the bytes gained by this attempt are the same number.
  const auto dropped = messages("GoPro media download for 100GOPRO/GX010001.MP4 dropped after " +
                                std::to_string(resumedAt) + " byte(s); resuming in 1 second(s) (attempt 2, advanced=" +
                                std::to_string(resumedAt) + " byte(s), fruitless=" + std::to_string(fruitless) + "/4)");
  EXPECT_EQ(dropped.size(), 1u) << ::testing::PrintToString(messages("GoPro media download"));
}

TEST_F(GoProMediaImportServiceTest, AnIgnoredRangeRestartsFromTheStartOnceAndAShortBodyResumes) {
  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::wifi);
  const QByteArray body = patterned(12 * kMiB, 7);
  // The second answer ignores the range and sends all 12 MiB again. Appending it to the 9 MiB
  // already held would give a file that is too long and repeats its start, so the partial content
  // has to be discarded first.
  camera_.setSequence("/videos/DCIM/100GOPRO/A.MP4", {{.body = body, .dropAfterBytes = 9 * kMiB}, {.body = body}});
  EXPECT_EQ(run(download("A.MP4", std::nullopt)).writtenBytes, 12 * kMiB);
  EXPECT_EQ(testing::readFileText(destination("A.MP4").targetFile), body.toStdString());
  EXPECT_EQ(messages("GoPro ignored the resume request for 100GOPRO/A.MP4").size(), 1u);

  // After a restart nothing more is tried.
  camera_.setSequence("/videos/DCIM/100GOPRO/B.MP4",
                      {{.body = body, .dropAfterBytes = 9 * kMiB}, {.body = body, .dropAfterBytes = 1 * kMiB}, {.body = body}});
  // The third scripted answer is complete and would succeed if it were requested. The exception
  // together with the count of two shows that a drop after a restart ends the download.
  EXPECT_THROW(run(download("B.MP4", std::nullopt)), GoProHttpException);
  EXPECT_EQ(requestsTo("/videos/DCIM/100GOPRO/B.MP4"), 2) << ::testing::PrintToString(messages("GoPro"));
  EXPECT_FALSE(fs::exists(destination("B.MP4").partFile));

  // A body shorter than it declared is no complete file: the next attempt resumes from its end.
  const QByteArray small = patterned(2000, 3);
  // The connection delivers 1000 bytes although 2000 were declared, so completeness has to be
  // judged by the declared length and not by the end of the stream.
  camera_.setSequence("/videos/DCIM/100GOPRO/C.MP4",
                      {{.body = small.left(1000), .declaredLength = 2000}, {.body = small, .honourRanges = true}});
  EXPECT_EQ(run(download("C.MP4", 2000)).writtenBytes, 2000);
  EXPECT_EQ(testing::readFileText(destination("C.MP4").targetFile), small.toStdString());

  // An empty answer without a length completes with nothing written.
  camera_.set("/videos/DCIM/100GOPRO/D.MP4", {.body = ""});
  EXPECT_EQ(run(download("D.MP4", std::nullopt)).writtenBytes, 0);
}

TEST_F(GoProMediaImportServiceTest, UnexpectedStatusesAndOffsetsFailAtOnceAndLeaveNoPartialFile) {
  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::wifi);
  const QByteArray body = patterned(3 * kMiB);
  // A 206 is valid only in reply to a range request. This first request carries no range, so the
  // status is refused without a retry.
  camera_.set("/videos/DCIM/100GOPRO/GX010001.MP4", {.status = 206, .body = body});
  const QByteArray small = patterned(3000);
  // After 1000 of 3000 bytes the client asks for the rest, and the answer claims to start at 5.
  // Appending it would put bytes at the wrong offsets, so the claimed start has to equal the
  // requested one.
  camera_.setSequence("/videos/DCIM/100GOPRO/GX010002.MP4",
                      {{.body = small, .dropAfterBytes = 1000},
                       {.body = small, .honourRanges = true, .claimedRangeStart = 5}});
  const struct {
    const char* name;
    std::string message;
    std::int64_t requests;
  } cases[] = {{"GX010001.MP4", "GoPro returned HTTP 206 while downloading GX010001.MP4.", 1},
               {"GX010002.MP4", "GoPro resumed GX010002.MP4 at 5 rather than 1000.", 2}};
  for (const auto& c : cases) {
    try {
      run(download(c.name, std::nullopt));
      ADD_FAILURE() << c.name;
    } catch (const GoProDownloadStatusException& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/videos/DCIM/100GOPRO/") + c.name), c.requests);
    EXPECT_FALSE(fs::exists(destination(c.name).partFile));
    // The target is checked as well as the partial file, since a failed download must not leave
    // something under the final name that could pass for a finished clip.
    EXPECT_FALSE(fs::exists(destination(c.name).targetFile));
  }
}

TEST_F(GoProMediaImportServiceTest, FruitlessAttemptsStopAfterFiveAndAnUnpluggedCameraStopsAtOnce) {
  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::wifi);
  const QByteArray body = patterned(1000);
  // set() gives the same answer to every request, and each one breaks off after 10 bytes. That is
  // far below the 8 MiB block an attempt must gain to count as progress, so every attempt is
  // fruitless even though the file grows.
  camera_.set("/videos/DCIM/100GOPRO/F.MP4", {.body = body, .honourRanges = true, .dropAfterBytes = 10});
  EXPECT_THROW(run(download("F.MP4", 1000)), GoProHttpException);
  ASSERT_EQ(arrivals_.size(), 5u);
  // Waits of 1, 2, 4 and 4 s, each passed on the clock before the next attempt. The gaps between arrivals also
  // hold the loopback I/O, which the clock passes at the machine's pace: only the waits bound them.
  const std::int64_t waits[] = {1, 2, 4, 4};
  // Five attempts have only four waits between them, so four resume messages are expected. The
  // fifth failure is logged as final instead.
  const auto resumed = messages("GoPro media download for 100GOPRO/F.MP4 dropped after");
  ASSERT_EQ(resumed.size(), 4u);
  for (std::size_t i = 1; i < arrivals_.size(); ++i) {
    EXPECT_GE(arrivals_[i].second - arrivals_[i - 1].second, waits[i - 1] * 1'000'000) << i;
    EXPECT_NE(resumed[i - 1].find("; resuming in " + std::to_string(waits[i - 1]) + " second(s) (attempt " +
                                  std::to_string(i + 1) + ","),
              std::string::npos)
        << resumed[i - 1];
  }
  EXPECT_EQ(messages("GoPro media download failed for 100GOPRO/F.MP4").size(), 1u);

  service_->setTransportForTest(QUrl(camera_.url()), VideoImportTransport::usb);
  // With no candidate left, the scanner confirms after the drop that the camera is gone, and over
  // USB this ends the download after one attempt. The same drop over wifi was retried above.
  scanner_->candidates.clear();
  arrivals_.clear();
  EXPECT_THROW(run(download("F.MP4", 1000)), UsbCameraDisconnectedException);
  EXPECT_EQ(arrivals_.size(), 1u);
  EXPECT_FALSE(fs::exists(destination("F.MP4").partFile));
}

// ---- A whole match ------------------------------------------------------------------------------------------

class GoProMatchDownloadTest : public GoProMediaImportServiceTest {
 protected:
  // The session's earlier clip, copied into managed storage under the name a camera file would take.
  SessionVideoSegment linkEarlier(const std::string& name, const std::string& bytes) {
    // The lease comes first, because both the destination and the save are made under it. The key
    // "k" is the session's localKey, which ties the lease to the session whose links are saved.
    const auto lease = testing::await(links_->beginMutationLease("k"));
    std::set<std::string> reserved;
    const auto destination = links_->uniqueDestinationFor(lease, name, "100GOPRO", "k", reserved).first;
    // The clip is written before its link is saved, so the manifest does not name a file that is
    // not there yet.
    testing::writeFileText(destination.targetFile, bytes);
    SessionVideoSegment segment = segmentFor(name, static_cast<std::int64_t>(bytes.size()))
                                      .toLinkedSegment(static_cast<std::int64_t>(bytes.size()), destination.targetFile.string());
    testing::await(links_->saveSegmentsWithToken(session_, {segment}, lease.token));
    // This gives up the claim on the name once the link is saved. The clip itself stays on disk,
    // and the tests read it back later.
    links_->abandonDestinations({destination});
    testing::await(links_->releaseMutationLease(lease));
    return segment;
  }

  // The total is the size times the number of names: two names at 14 give 28. It is not recomputed
  // when a test changes a segment's size afterwards.
  VideoImportMatch matchOf(std::vector<std::string> names, std::int64_t size) {
    VideoImportMatch match;
    for (const auto& name : names) {
      match.segments.push_back(segmentFor(name, size));
      match.totalSizeBytes += size;
    }
    return match;
  }

  QCoro::Task<SessionVideoImportResult> downloadMatch(bool append, VideoImportMatch match,
                                                      VideoImportProgressCallback onProgress = {}) {
    // An empty callback is replaced by one that does nothing, so the service receives something it
    // can call. The append flag decides whether the session's earlier links are kept or replaced.
    return service_->downloadMatch(append, camera::CameraDevice{"GoPro (USB)", "USB-AUTO"}, {}, true, true,
                                   std::move(match), onProgress ? onProgress : [](const VideoImportProgress&) {},
                                   session_);
  }

  // Reads the links back from the stored manifest, so the checks see what was persisted and not
  // only what the import returned.
  std::vector<SessionVideoSegment> saved() { return testing::await(links_->loadManifestSegments(session_)); }
};

TEST_F(GoProMatchDownloadTest, AFailureOnTheSecondFileRestoresTheEarlierLinksAtTheirOldBytes) {
  // Detection accepts a camera only after a valid listing. An empty one is enough here, because
  // the match to download is built by hand.
  listing(R"({"media":[]})");
  const SessionVideoSegment earlier = linkEarlier("GX010001.MP4", "earlier clip bytes");
  // The body is 14 bytes long, the size that the match lists, so the first file completes normally
  // and only the 404 on the second one fails the import.
  camera_.set("/videos/DCIM/100GOPRO/GX010001.MP4", {.body = "new first file"});
  camera_.set("/videos/DCIM/100GOPRO/GX010002.MP4", {.status = 404});

  std::vector<VideoImportProgress> progress;
  EXPECT_THROW(run(downloadMatch(false, matchOf({"GX010001.MP4", "GX010002.MP4"}, 14),
                                 [&](const VideoImportProgress& p) { progress.push_back(p); })),
               GoProDownloadStatusException);
  const auto links = saved();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].localPath, earlier.localPath);
  EXPECT_EQ(testing::readFileText(earlier.localPath), "earlier clip bytes");
  // The new first file took a name of its own beside the clip that the rollback restored, and is gone.
  const fs::path variant = fs::path(earlier.localPath).parent_path() / "GX010001-2.MP4";
  EXPECT_FALSE(fs::exists(variant));
  std::int64_t filesLeft = 0;
  // The search covers subdirectories and counts every regular file, so a leftover partial file
  // under an unexpected name would be noticed too.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(earlier.localPath).parent_path())) {
    filesLeft += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(filesLeft, 1);
  const auto rolledBack = logging_.recordsOf("gopro_video_import", "Rolled back an incomplete GoPro video match");
  ASSERT_EQ(rolledBack.size(), 1u);
  // One removed is the new first file, which had already been linked when the second failed; one
  // restored is the earlier clip.
  EXPECT_EQ(*rolledBack[0].fields->find("removedSegmentCount"), LogValue(std::int64_t{1}));
  EXPECT_EQ(*rolledBack[0].fields->find("restoredSegmentCount"), LogValue(std::int64_t{1}));
  // Between the files the replacing list held the first new file only.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const auto& p) {
    return p.stage == VideoImportStage::saving && p.fileIndex == 1;
  }));
  // A failed import must also give up the USB link, since otherwise later work would keep using
  // the wired address.
  EXPECT_EQ(service_->transport(), VideoImportTransport::wifi);
  EXPECT_EQ(messages("Skipping Turbo Transfer over USB.").size(), 1u);
}

TEST_F(GoProMatchDownloadTest, AppendingKeepsTheEarlierClipsAndLinksEachFileAsItCompletes) {
  listing(R"({"media":[]})");
  const SessionVideoSegment earlier = linkEarlier("GX010009.MP4", "old");
  camera_.set("/videos/DCIM/100GOPRO/GX010001.MP4", {.body = "first!"});
  camera_.set("/videos/DCIM/100GOPRO/GX020001.MP4", {.body = "second"});
  auto match = matchOf({"GX010001.MP4", "GX020001.MP4"}, 6);
  // Makes the second file chapter 2 of the first file's recording, so the two are handled as parts
  // of one clip and not as separate groups.
  match.segments[1].chapterIndex = 2;
  match.segments[1].groupId = match.segments[0].groupId;
  match.segments[0].file.sizeBytes = 5;  // listed 5, written 6: a size drift
  std::vector<VideoImportProgress> progress;
  const auto result = run(downloadMatch(true, match, [&](const VideoImportProgress& p) { progress.push_back(p); }));
  // The earlier link keeps its place at the front, and the two new files follow in match order.
  ASSERT_EQ(result.segments.size(), 3u);
  EXPECT_EQ(result.segments[0].localPath, earlier.localPath);
  EXPECT_EQ(testing::readFileText(result.segments[2].localPath), "second");
  EXPECT_EQ(saved().size(), 3u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().stage, VideoImportStage::complete);
  // Twelve is the 6 + 6 bytes written. Adding up the listed sizes would give 11, because the first
  // segment is listed one byte short.
  EXPECT_EQ(progress.back().bytesTransferred, 12);
  const auto drift = logging_.recordsOf("gopro_video_import", "GoPro clip sizes differed from their listing");
  ASSERT_EQ(drift.size(), 1u);
  // The difference is taken relative to the written size: 1 of 6 is 16.667 %. Relative to the
  // listed 5 it would be 20 %.
  EXPECT_EQ(*drift[0].fields->find("largestDriftPercent"), LogValue(std::string("16.667")));
}

// A clip the camera hands over cut short (its movie box first, 40 % of its bytes): it comes in, and the
// session counts it for the footage it holds, not for the 10 s its index and the camera's listing give.
TEST_F(GoProMatchDownloadTest, AClipThatArrivesCutShortCountsForTheFootageItHolds) {
  listing(R"({"media":[]})");
  testing::MediaClips clips;
  // The faststart flag moves the index to the front of the file. Without it the index would follow
  // the media data, the cut below would remove it, and there would be no 10 s duration left to
  // read.
  const auto whole = clips.make("whole.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "10", "-c:v",
                                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
                                              "+faststart"});
  QByteArray bytes = QByteArray::fromStdString(testing::readFileText(whole));
  // The multiplication comes before the division, because in integer arithmetic 4 / 10 would be 0
  // and leave an empty file.
  bytes.truncate(bytes.size() * 4 / 10);
  camera_.set("/videos/DCIM/100GOPRO/GX010001.MP4", {.body = bytes});
  // The listed size is that of the shortened body, so the transfer itself looks complete and only
  // the content can reveal the missing footage.
  auto match = matchOf({"GX010001.MP4"}, bytes.size());
  match.segments[0].file.durationMs = 10'000;
  match.segments[0].sessionEndMs = 10'000;
  const auto result = run(downloadMatch(false, match));
  ASSERT_EQ(result.segments.size(), 1u);
  const auto links = saved();
  ASSERT_EQ(links.size(), 1u);
  // About 4 s of footage should remain; the limit of 6 s allows for bytes that are not spread
  // evenly over time. A missing duration falls back to 10 000 and fails the check.
  EXPECT_LT(links[0].durationMs.value_or(10'000), 6'000);
  EXPECT_LE(links[0].sessionEndMs - links[0].sessionStartMs, links[0].durationMs.value_or(0));
  // The listed duration is kept beside the measured one. The 200 ms margin allows for rounding in
  // the container, and a missing value becomes 0 and fails.
  EXPECT_NEAR(static_cast<double>(links[0].listedDurationMs.value_or(0)), 10'000, 200);
}

}  // namespace
}  // namespace quorvane::session_video
