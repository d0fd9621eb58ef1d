// A GoPro file download of 1 GiB from the loopback fake camera through the service's resumable download
// (8 MiB blocks on the writer thread, one flush, rename), against `curl -o` of the same body from the same
// server in the same run. Goals: the download's resident memory grows by at most 40 MiB, and its throughput
// is at least 1/1.5 of curl's (the counter "vsCurl", the ratio of the two over all iterations, stays at 0.67
// or above; "vsCurlWorst" is the lowest single iteration's). The goal
// holds for the first download of the process too ("firstRssGrowthMiB"), which also sets up the network stack
// and the writer thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "bench/support/process_status.h"
#include "bench/support/run_to_end.h"
#include "core/features/session_video/data/gopro_media_import_service.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "tests/support/loopback_http_server.h"

namespace fs = std::filesystem;
using namespace quorvane;
using namespace quorvane::session_video;

namespace {

constexpr qint64 kBodyBytes = qint64{1} << 30;

class NoScanner final : public camera::GoProUsbCameraScanner {
 public:
  std::vector<QUrl> candidateBaseUris() override { return {}; }
};

class AmpleStorage final : public PhoneStorageUsageProvider {
 public:
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override { co_return std::nullopt; }
};

// The fake camera on a thread of its own, so that curl (which blocks the main thread) is served too.
class CameraThread {
 public:
  CameraThread() {
    anchor_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          server_ = std::make_unique<testing::LoopbackHttpServer>();
          server_->set("/videos/DCIM/100GOPRO/GX010001.MP4", {.generatedBodyBytes = kBodyBytes});
          url_ = server_->url();
        },
        Qt::BlockingQueuedConnection);
  }
  ~CameraThread() {
    QMetaObject::invokeMethod(&anchor_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  const QString& url() const { return url_; }

 private:
  QThread thread_;
  QObject anchor_;
  std::unique_ptr<testing::LoopbackHttpServer> server_;
  QString url_;
};

void BM_GoProDownloadOneGibibyteAgainstCurl(benchmark::State& state) {
  int argc = 1;
  char name[] = "gopro_download_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const fs::path folder = fs::temp_directory_path() / "quorvane_gopro_download_bench";
  fs::remove_all(folder);
  fs::create_directories(folder);

  auto camera = std::make_unique<CameraThread>();
  auto clock = Clock::currentShared();
  GoProMediaImportService::Settings settings;
  settings.wifiBaseUri = QUrl(camera->url());
  GoProMediaImportService service([] { return std::make_shared<UsbOnlyGoProMediaAccessConnector>(); },
                                  std::make_shared<NoScanner>(), nullptr,
                                  std::make_shared<VideoImportStorageGuard>(std::make_shared<AmpleStorage>()),
                                  std::make_shared<AmpleStorage>(), makeQtGoProHttpClient(clock), clock, settings);
  VideoImportSegment segment;
  segment.file = ImportMediaFile{.folder = "100GOPRO", .name = "GX010001.MP4", .sizeBytes = kBodyBytes};
  const fs::path target = folder / "GX010001.MP4";
  const SessionVideoDownloadDestination destination{target, fs::path(target.string() + ".part")};
  const std::string curl = "curl -s -o '" + (folder / "curl.MP4").string() + "' '" +
                           camera->url().toStdString() + "/videos/DCIM/100GOPRO/GX010001.MP4'";

  double ours = 0;
  double theirs = 0;
  double oursSeconds = 0;
  double theirsSeconds = 0;
  double worst = 0;
  long growthKib = 0;
  std::optional<long> firstGrowthKib;
  for (auto _ : state) {
    fs::remove(target);
    const long before = bench::statusKib("VmRSS:");
    long peak = before;
    const auto started = std::chrono::steady_clock::now();
    const auto file = bench::runToEnd(service.downloadFile(
        0, destination, 1, 1, {},
        [&peak](const VideoImportProgress& p) {
          if ((p.bytesTransferred & ((1 << 26) - 1)) < (1 << 16)) peak = std::max(peak, bench::statusKib("VmRSS:"));
        },
        std::int64_t{0}, 0, segment));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    peak = std::max(peak, bench::statusKib("VmRSS:"));
    growthKib = peak - before;
    if (!firstGrowthKib) firstGrowthKib = growthKib;
    if (file.writtenBytes != kBodyBytes) state.SkipWithError("the download was short");
    ours = static_cast<double>(kBodyBytes) / seconds;
    oursSeconds += seconds;

    const auto curlStarted = std::chrono::steady_clock::now();
    if (std::system(curl.c_str()) != 0) state.SkipWithError("curl failed");
    const double curlSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - curlStarted).count();
    theirs = static_cast<double>(kBodyBytes) / curlSeconds;
    theirsSeconds += curlSeconds;
    worst = worst == 0 ? ours / theirs : std::min(worst, ours / theirs);
    fs::remove(folder / "curl.MP4");
  }
  fs::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
  state.counters["rssGrowthMiB"] = static_cast<double>(growthKib) / 1024.0;  // of the last download
  state.counters["firstRssGrowthMiB"] = static_cast<double>(firstGrowthKib.value_or(0)) / 1024.0;
  state.counters["downloadMiBps"] = ours / (1 << 20);  // of the last download, like curlMiBps
  state.counters["curlMiBps"] = theirs / (1 << 20);
  // Over all iterations: one download's figure swings with the machine's load and the disk's writeback.
  state.counters["vsCurl"] = oursSeconds > 0 ? theirsSeconds / oursSeconds : 0;
  state.counters["vsCurlWorst"] = worst;
}
BENCHMARK(BM_GoProDownloadOneGibibyteAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
