// quorvane-import [--track <selectionId>] [--import] [--] FILE…
// Analyses logger files the way the import page does, prints the review, and with --import stores the
// importable sessions in the data folder's sessions.db. The tracks are the application's: the catalogue, then the
// local member's custom tracks. Exit status: 0 in review or complete, 1 when nothing could be read or imported
// (or another copy holds the data folder), 2 for bad usage.

#include <algorithm>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/features/session_import/data/interrupted_import_sweep.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_source_app.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/features/tracks/data/cloud_custom_tracks.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/data/track_catalog_cache_store.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/preferences/json_file_preferences_store.h"
#include "desktop/platform/data_folder_account.h"
#include "desktop/platform/desktop_session_stores.h"
#include "desktop/platform/local_member_cloud.h"
#include "desktop/platform/syncing_imported_session_sink.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "desktop/tools/command_line_tool.h"

namespace quorvane::import_cli {
namespace {

using desktop::printLine;

using session_import::SessionImportController;
using session_import::SessionImportPhase;

struct Arguments {
  std::optional<std::string> trackSelectionId;
  bool import = false;
  std::vector<std::filesystem::path> files;
  std::optional<std::string> server;
  std::optional<std::string> certificate;
};

const desktop::ToolDescription& tool() {
  static const desktop::ToolDescription description{
      .name = "quorvane-import",
      .summary = "analyse lap-timing logger files and import them into the session library",
      .synopsis = {"[--track <selectionId>] [--import] [--server URL [--certificate FILE]] [--] FILE..."},
      .description =
          {"Analyses logger files (RaceChrono, TrackAddict, Harry's LapTimer, VBOX, AiM, GPX, NMEA) as the import",
           "dialog does and prints each recording: its source, the matched track, the laps timed at its line against",
           "the logger's, duplicates, whether it can be imported and the warnings its file raised; then the warnings",
           "of the files no recording came from, each naming its files. Tracks are the catalogue's and",
           "the local member's custom tracks from the chosen cloud (the application's, or the server --server names,",
           "as the member signed in there); when that cloud cannot be used, a first warning line says why and only",
           "the catalogue's are matched. It refuses while the application is running on the data folder."},
      .options = {{{"track"}, "<selectionId>", "the track (venue/layout) of the recordings no track matched", ""},
                  {{"import"}, "", "store the importable recordings in the data folder's sessions.db", ""},
                  {{"server"}, "URL", "the cloud server to read the member's custom tracks from", ""},
                  {{"certificate"}, "FILE", "the PEM certificate a self-signed server is trusted by", ""}},
      .afterDoubleDash = "a file",
      .exitStatuses = {{"0", "the files were analysed, and imported with --import"},
                       {"1", "nothing could be read or imported, or the application holds the data folder, or it "
                             "cannot be written"},
                       {"2", "bad usage or an unknown --track"}},
      .environment = {desktop::kDataFolderVariable,
                      {"QUORVANE_CLOUD_URL", "the cloud server to use instead of the chosen cloud (empty: embedded)"},
                      {"QUORVANE_CLOUD_CERTIFICATE", "the PEM certificate a self-signed server is trusted by"}},
  };
  return description;
}

Arguments parseArguments(const desktop::ToolArguments& read) {
  Arguments arguments;
  arguments.trackSelectionId = read.value("track");
  arguments.import = read.isSet("import");
  arguments.server = read.value("server");
  arguments.certificate = read.value("certificate");
  for (const auto& file : read.operands()) arguments.files.emplace_back(file);
  if (arguments.files.empty()) throw desktop::BadUsage("no file given");
  return arguments;
}

bool allReadable(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    std::FILE* handle = std::fopen(file.c_str(), "rb");
    if (handle == nullptr) return false;
    std::fclose(handle);
  }
  return true;
}

std::string lapCounts(const session_import::SessionImportItem& item) {
  if (!item.lapPreview) return "laps: -";
  std::string text = "laps: " + std::to_string(item.lapPreview->timedLapCount());
  if (const auto& comparison = item.lapPreview->comparison) {
    text += ", matched " + std::to_string(comparison->matchedLapCount()) + " of " +
            std::to_string(comparison->sourceLapCount);
    if (const auto largest = comparison->largestDeltaMs()) {
      text += ", largest delta " + std::to_string(*largest) + " ms";
    }
  }
  return text;
}

// Each recording's warnings are printed under it, so that a run of several files says which file each warning
// is about; what no recording came from (a file not read, one without GPS) names its files in its own text.
void printReview(const SessionImportController& controller) {
  // The tool's own lines are English, and so are the warnings it passes on from the import.
  const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  auto unplaced = controller.warnings();
  const auto items = controller.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = *items[i];
    std::string files;
    for (const auto& name : item.parsed.metadata.fileNames) files += (files.empty() ? "" : ", ") + name;
    printLine(stdout, "[" + std::to_string(i + 1) + "] " + files);
    printLine(stdout, "  source: " + std::string(session_import::labelOf(item.parsed.source)));
    if (item.track) {
      printLine(stdout, "  track: " + item.track->displayName());
    } else {
      printLine(stdout, "  track: none (set one with --track venue/layout, or add the circuit with "
                        "quorvane-member tracks add FILE.json)");
    }
    printLine(stdout, "  " + lapCounts(item));
    if (item.duplicate) printLine(stdout, "  duplicate: " + session_import::sessionImportDuplicateText(*item.duplicate));
    printLine(stdout, std::string("  can import: ") + (item.canImport() && item.included ? "yes" : "no"));
    for (const auto& warning : item.parsed.warnings) {
      printLine(stdout, "  warning: " + l10n::importWarningText(*english, warning));
      if (const auto found = std::find(unplaced.begin(), unplaced.end(), warning); found != unplaced.end()) {
        unplaced.erase(found);
      }
    }
  }
  for (const auto& warning : unplaced) printLine(stdout, "warning: " + l10n::importWarningText(*english, warning));
}

// Waits until every lap preview worker has answered: woken by the controller's change as a preview lands
// (a fixed sleep cost each run up to its length after the last one), and looking again every 20 ms for a
// preview dropped or failed, which changes nothing. A wake-up holds nothing but its own completer, so a change
// queued after the 20 ms had passed completes a finished wait and calls nothing freed (QCoro's signal wait with a
// time limit called into its freed awaiter then, and the tool crashed about one run in ten).
QCoro::Task<void> waitForPreviews(SessionImportController& controller) {
  QObject wakeUps;
  while (controller.previewsRunning()) {
    Completer<void> woken;
    const auto wake = [woken]() mutable { woken.complete(); };
    const auto change =
        QObject::connect(&controller, &SessionImportController::changed, &wakeUps, wake, Qt::QueuedConnection);
    QTimer::singleShot(std::chrono::milliseconds(20), &wakeUps, wake);
    co_await woken.future().wait();
    QObject::disconnect(change);
  }
  // The last wake-up resumed this inside its own call: go on from a later turn before the wake-ups end.
  co_await nextTurn();
}

QCoro::Task<void> closeStores(desktop::DesktopSessionStores stores) {
  co_await stores.sessions->dispose();
  co_await stores.database->close();
}

QCoro::Task<int> run(Arguments arguments) {
  const std::filesystem::path root = applicationSupportDirectory();
  if (!desktop::lockDataFolderForTool(root)) co_return 1;
  const auto refuseUnreadable = [] {
    printLine(stderr, session_import::sessionImportErrorText(session_import::SessionImportErrorKind::readFailed, 0, 0));
  };
  const bool readable = allReadable(arguments.files);
  // A run that reads nothing creates no library; one that exists is still asked about killed imports below.
  std::error_code noLibrary;
  if (!readable && !std::filesystem::exists(root / "sessions.db", noLibrary)) {
    refuseUnreadable();
    co_return 1;
  }

  // The window's stores and syncing repository: what is imported here is stored as the window's imports are,
  // authored here and pending for the account that owns the data folder, whose next pass in the application
  // pushes it. Nothing syncs in this process.
  auto account = std::make_shared<desktop::DataFolderAccount>();
  desktop::DesktopSessionStores::Options storing;
  storing.auth = account;
  storing.runsPasses = false;
  auto opening = desktop::DesktopSessionStores::open(root, JsonFilePreferencesStore::openDefault(), storing);
  const desktop::DesktopSessionStores stores = co_await std::move(opening);
  account->standAs(stores.syncState->activeUserId());
  // Imports killed part-way by an earlier run, of this tool or of the application, go first, whatever this run
  // goes on to do.
  auto sweeping = session_import::sweepInterruptedImports(root, stores.catalogue);
  co_await std::move(sweeping);
  if (!readable) {
    co_await closeStores(stores);
    refuseUnreadable();
    co_return 1;
  }
  const auto openStores = [stores]() -> QCoro::Task<desktop::DesktopSessionStores> { co_return stores; };
  auto sink = std::make_shared<desktop::SyncingImportedSessionSink>(openStores, openStores, root);

  session_import::SessionImportControllerDeps deps;
  deps.pick = [paths = arguments.files]() -> QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> {
    std::vector<session_import::PickedImportBytes> picked;
    for (const auto& path : paths) picked.push_back(session_import::readImportFile(path));
    co_return picked;
  };
  // The tracks the application matches against: the catalogue (a refreshed copy in the data folder's cache
  // wins over the built-in one), then the local member's custom tracks from the embedded cloud.
  const auto chosen =
      desktop::CloudServerChoice::read(*JsonFilePreferencesStore::openDefault(), arguments.server, arguments.certificate);
  TrackCatalogLoader::shared().setCacheStore(
      std::make_shared<TrackCatalogCacheStore>(TrackCatalogCacheStore::folderIn(chosen.dataFolderIn(root))));
  std::shared_ptr<CloudCustomTracks> customTracks;
  std::string cloudProblem;
  auto memberOpening = desktop::LocalMemberCloud::open(root, chosen, &cloudProblem);
  auto member = co_await std::move(memberOpening);
  if (!member) {
    printLine(stdout, "warning: " + cloudProblem + "; recordings are matched without your custom tracks.");
  } else {
    customTracks = std::make_shared<CloudCustomTracks>(
        std::make_shared<FirestoreCustomTrackCloudStore>(member->cloud.documents),
        [uid = member->uid]() -> std::optional<std::string> { return uid; });
  }
  deps.loadTracks = [customTracks] { return loadImportTracks(customTracks); };
  deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return std::vector<settings::TrackCar>{}; };
  deps.sink = sink;
  deps.clock = [] { return DateTime::nowUtc(); };
  SessionImportController controller(std::move(deps));

  co_await controller.pickAndAnalyze();
  if (arguments.trackSelectionId && controller.phase() == SessionImportPhase::review) {
    TestTrackPtr chosen;
    for (const auto& track : controller.tracks()) {
      if (track->selectionId() == *arguments.trackSelectionId) chosen = track;
    }
    if (!chosen) {
      printLine(stderr, "Unknown track: " + *arguments.trackSelectionId);
      co_await closeStores(stores);
      co_return 2;
    }
    const auto items = controller.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i]->track) controller.selectTrack(i, chosen);
    }
  }
  co_await waitForPreviews(controller);
  printReview(controller);
  if (arguments.import && controller.phase() == SessionImportPhase::review) {
    co_await controller.importAll();
    if (controller.phase() == SessionImportPhase::complete) {
      printLine(stdout, "imported: " + std::to_string(controller.importedCount()));
    }
  }
  // Asked to import, and nothing was: every recording lacked a track or a start, or was left out as a duplicate.
  const bool importedNothing = arguments.import && controller.phase() != SessionImportPhase::failed &&
                               controller.importedCount() == 0;
  controller.dispose();
  co_await closeStores(stores);
  if (controller.phase() == SessionImportPhase::failed) {
    printLine(stderr, session_import::sessionImportErrorText(*controller.errorKind(), controller.importedCount(),
                                                             controller.importTotal()));
    co_return 1;
  }
  if (importedNothing) {
    using session_import::SessionImportErrorKind;
    printLine(stderr, session_import::sessionImportErrorText(SessionImportErrorKind::noImportableSessions, 0, 0));
    co_return 1;
  }
  co_return 0;
}

}  // namespace
}  // namespace quorvane::import_cli

int main(int argc, char** argv) {
  return quorvane::desktop::runCommandLineTool(argc, argv, quorvane::import_cli::tool(),
                                               &quorvane::import_cli::parseArguments, &quorvane::import_cli::run);
}
