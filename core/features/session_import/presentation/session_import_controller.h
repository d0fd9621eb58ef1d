#pragma once
// The state behind an import: picked logger files become review items (track, duplicates, lap preview),
// the user's review changes apply to them, and the accepted ones are stored through the writer.

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_import/data/imported_session_sink.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_import/data/picked_import_files.h"
#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/import_fingerprint.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "core/features/session_import/domain/import_track_matching.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/settings/domain/track_car.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

enum class SessionImportPhase { idle, loading, review, importing, complete, failed };
enum class SessionImportErrorKind { noImportableSessions, readFailed, importFailed };

std::string_view nameOf(SessionImportPhase phase);
std::string_view nameOf(SessionImportErrorKind kind);
std::string_view nameOf(ImportDuplicateMatch match);

using ImportChannelMappingPtr = std::shared_ptr<const ImportChannelMapping>;
// The one mapping without decisions: items compare mappings by identity, so "no change" must be one object.
const ImportChannelMappingPtr& emptyImportChannelMapping();

// The review state of one parsed candidate. Items, their tracks and their mappings are compared by identity:
// a lap preview counts only for the very track and mapping objects it was computed for.
struct SessionImportItem {
  ParsedImportSession parsed;
  TrackMatchResult trackMatch;
  ImportChannelInventory channels;
  TestTrackPtr track;
  ImportChannelMappingPtr channelMapping = emptyImportChannelMapping();
  std::optional<DateTime> startedAtOverride;
  std::optional<SessionRecordingSummary> importedSession;
  std::string importFingerprint;
  std::optional<ImportDuplicateMatch> duplicate;
  bool included = true;
  std::optional<ImportLapPreview> lapPreview;
  TestTrackPtr lapPreviewTrack;
  ImportChannelMappingPtr lapPreviewMapping;

  // The user's start, else the file's start placed by its offset; none when neither is known.
  std::optional<DateTime> startedAt() const;
  bool hasUsableTrack() const { return track && track->startFinishLine.has_value(); }
  bool canImport() const { return hasUsableTrack() && startedAt().has_value(); }
  bool lapPreviewIsCurrent() const {
    return lapPreview && lapPreviewTrack == track && lapPreviewMapping == channelMapping;
  }
};
using SessionImportItemPtr = std::shared_ptr<SessionImportItem>;

// Everything the controller is given; tests pass their own pick, loaders, sink and slow or failing workers.
struct SessionImportControllerDeps {
  using Pick = std::function<QCoro::Task<std::optional<std::vector<PickedImportBytes>>>()>;
  using Parse = std::function<QCoro::Task<std::optional<ParsedImportSession>>(PickedImportCandidate&)>;
  using Preview = std::function<QCoro::Task<ImportLapPreview>(ImportLapPreviewInput)>;

  Pick pick;
  std::function<QCoro::Task<std::vector<settings::TrackCar>>()> loadCars;
  std::function<QCoro::Task<std::vector<TestTrackPtr>>()> loadTracks;
  std::shared_ptr<ImportedSessionSink> sink;
  std::function<DateTime()> clock;
  Parse parse;      // none: the built-in parsers on a worker
  Preview preview;  // none: previewImportLapsOnWorker
};

class SessionImportController : public QObject {
  Q_OBJECT

 public:
  explicit SessionImportController(SessionImportControllerDeps deps, QObject* parent = nullptr);
  ~SessionImportController() override;

  SessionImportPhase phase() const { return phase_; }
  std::vector<SessionImportItemPtr> items() const { return items_; }
  std::vector<ImportWarning> warnings() const { return warnings_; }
  std::optional<SessionImportErrorKind> errorKind() const { return errorKind_; }
  int importedCount() const { return importedCount_; }
  std::vector<TestTrackPtr> tracks() const { return tracks_; }
  std::vector<settings::TrackCar> cars() const { return cars_; }
  const std::optional<settings::TrackCar>& selectedCar() const { return selectedCar_; }
  int importTotal() const;
  bool canImport() const { return importTotal() > 0; }
  // True while a lap preview worker has not answered (accepted, dropped or failed alike).
  bool previewsRunning() const { return *previewsInFlight_ > 0; }

  // Starts a new batch; completes when its analysis has ended (never with an error).
  QCoro::Task<void> pickAndAnalyze();
  // In review: writes the included importable items; otherwise nothing.
  QCoro::Task<void> importAll();
  void reset();
  void setIncluded(std::size_t index, bool included);
  void setChannelMapping(std::size_t index, ImportChannelMapping mapping);
  void setStartedAt(const SessionImportItemPtr& item, DateTime startedAt);
  void selectTrack(std::size_t index, TestTrackPtr track);
  void selectCar(std::optional<settings::TrackCar> car);
  // Previews finishing after this are dropped; queued actions still run to their end.
  void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  QCoro::Task<void> enqueue(std::function<QCoro::Task<void>()> action);
  QCoro::Task<void> runAnalysis(std::uint64_t generation);
  QCoro::Task<void> analyze(std::vector<PickedImportBytes> files, LogFields* progress, std::uint64_t generation);
  QCoro::Task<std::vector<SessionRecordingSummary>> existingSessionsForDuplicateCheck();
  QCoro::Task<void> importAllReviewed();
  void scheduleLapPreview(const SessionImportItemPtr& item);
  QCoro::Task<void> runLapPreview(SessionImportItemPtr item, TestTrackPtr track, ImportChannelMappingPtr mapping,
                                  ImportLapPreviewInput input);
  void clearBatch();
  bool isCurrent(std::uint64_t generation) const { return generation == batchGeneration_; }

  SessionImportControllerDeps deps_;
  ImportedSessionWriter writer_;
  std::unique_ptr<WorkerPool> parsePool_;
  SerialQueue queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<int> previewsInFlight_ = std::make_shared<int>(0);

  SessionImportPhase phase_ = SessionImportPhase::idle;
  std::vector<SessionImportItemPtr> items_;
  std::vector<ImportWarning> warnings_;
  std::optional<SessionImportErrorKind> errorKind_;
  int importedCount_ = 0;
  std::vector<TestTrackPtr> tracks_;
  std::vector<settings::TrackCar> cars_;
  std::optional<settings::TrackCar> selectedCar_;
  std::uint64_t batchGeneration_ = 0;
  bool disposed_ = false;
};

// The page's texts (English) for an error kind and for the warnings the batch itself raises.
std::string sessionImportErrorText(SessionImportErrorKind kind, int importedCount, int importTotal);
std::string sessionImportWarningText(const ImportWarning& warning);
std::string sessionImportDuplicateText(ImportDuplicateMatch match);

}  // namespace quorvane::session_import
