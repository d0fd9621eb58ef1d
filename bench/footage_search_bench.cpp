// Folder grants' listing and the moved-footage search: listing a card of 20,000 files in 200 folders through
// the desktop folder storage (goal: under 1.5 s, the main loop never held up more than 50 ms; the counter
// `maxStallMs` is the longest gap between two ticks of a 5 ms main-loop timer), and indexing 384 folders for
// moved footage (goal: under 2 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "desktop/features/import/linked_footage_relocator.h"

namespace fs = std::filesystem;
using namespace quorvane;

namespace {

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "footage_search_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

fs::path benchFolder(const std::string& leaf) {
  const fs::path path = fs::temp_directory_path() / "quorvane_footage_search_bench" / leaf;
  return path;
}

void touch(const fs::path& file) { std::ofstream(file, std::ios::binary) << "x"; }

// 200 folders of 100 files: DCIM/100GOPRO … DCIM/299GOPRO.
fs::path card() {
  static const fs::path root = [] {
    const fs::path path = benchFolder("card");
    fs::remove_all(path);
    for (int folder = 0; folder < 200; ++folder) {
      const fs::path dir = path / "DCIM" / (std::to_string(100 + folder) + "GOPRO");
      fs::create_directories(dir);
      for (int file = 0; file < 100; ++file) touch(dir / ("GX" + std::to_string(10000 + file) + ".MP4"));
    }
    return path;
  }();
  return root;
}

// Six search folders, each with 63 sub-folders of trips holding a clip: 384 folders to list in all.
std::vector<std::string> searchFolders() {
  static const std::vector<std::string> roots = [] {
    const fs::path path = benchFolder("search");
    fs::remove_all(path);
    std::vector<std::string> all;
    for (int root = 0; root < 6; ++root) {
      const fs::path top = path / ("Footage" + std::to_string(root));
      for (int trip = 0; trip < 63; ++trip) {
        const fs::path dir = top / ("Trip" + std::to_string(trip));
        fs::create_directories(dir);
        touch(dir / ("GX0" + std::to_string(root * 100 + trip) + ".MP4"));
      }
      all.push_back(top.string());
    }
    return all;
  }();
  return roots;
}

void BM_ListTwentyThousandFiles(benchmark::State& state) {
  application();
  const fs::path root = card();
  desktop::DesktopFolderVolumeStorage storage(std::make_shared<InMemoryPreferencesStore>(), nullptr);
  std::int64_t longestGapMs = 0;
  std::size_t listed = 0;
  for (auto _ : state) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGapMs = std::max<std::int64_t>(longestGapMs, sinceTick.restart());
    });
    ticker.start();
    const auto entries = QCoro::waitFor(storage.listEntries(session_video::folderVolume(root.string()), ""));
    ticker.stop();
    listed = entries.size();
  }
  if (listed != 20'000) state.SkipWithError("the card did not list whole");
  state.counters["files"] = static_cast<double>(listed);
  state.counters["maxStallMs"] = static_cast<double>(longestGapMs);
}
BENCHMARK(BM_ListTwentyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexThreeHundredEightyFourFolders(benchmark::State& state) {
  application();
  const auto roots = searchFolders();
  const desktop::LinkedFootageRelocator relocator;
  int folders = 0;
  for (auto _ : state) {
    const auto index = QCoro::waitFor(relocator.index(roots));
    folders = index.foldersListed;
  }
  if (folders != 384) state.SkipWithError("the search did not list 384 folders");
  state.counters["folders"] = folders;
}
BENCHMARK(BM_IndexThreeHundredEightyFourFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
