#pragma once

// The model behind the review side of the session page: the lap rows with their analysis, sector times
// and footage coverage, and the selected lap. It starts from the session summary alone, so the table is
// never empty while telemetry loads, and fills in what its source delivers.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/session_review_rows.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/settings/domain/display_units.h"

namespace quorvane::desktop {

// What the model reads of a session's playback data: its three sample lists and its speed unit. Compared
// by identity: a new value means new data to analyse.
struct SessionReviewPlaybackData {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  samples::HeartRateSampleListPtr heartRate;
  SpeedUnit speedUnit = SpeedUnit::kmh;
};
using SessionReviewPlaybackDataPtr = std::shared_ptr<const SessionReviewPlaybackData>;
using SessionReviewSectorTimingPtr = std::shared_ptr<const session_video::SessionVideoSectorTimingSnapshot>;

// What the model attaches to: the session's video view model, or the interim source below until that
// exists. It announces every change with changed().
class SessionReviewSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual SessionReviewPlaybackDataPtr playbackData() const = 0;
  virtual SessionReviewSectorTimingPtr sectorTiming() const = 0;
  virtual std::vector<session_video::SessionVideoSegment> playableVideoSegments() const = 0;
  // The playable segments where their pictures lie on the telemetry timeline, by the alignment in use (an
  // offset not saved yet included): the laps' coverage is worked out from these. Sources whose segments are
  // already placed so give them as they are.
  virtual std::vector<session_video::SessionVideoSegment> telemetryVideoSegments() const {
    return playableVideoSegments();
  }
  // The order the clips are numbered in ("Video 2"), as Manage numbers them; none keeps their arrival order.
  virtual std::vector<std::string> clipOrder() const { return {}; }
  virtual void requestSectorTiming() = 0;
  // Whether what the source loads has come: its playback data (or the failure to load it) and, when asked for,
  // its sector timing (or that there is none to give). By default once it has its playback data.
  virtual bool settled() const { return playbackData() != nullptr; }

 signals:
  void changed();
};

// Until the video view model exists: the session's streams loaded once through the library's playback
// source, with the speed unit given; no footage. Once asked for sector timing it times the laps across the
// catalogue's split lines of the session's track (none without curated lines) on a worker.
class PlaybackSessionReviewSource final : public SessionReviewSource {
  Q_OBJECT

 public:
  PlaybackSessionReviewSource(std::shared_ptr<session::SessionStreamSource> streams, SessionRecordingSummary session,
                              SpeedUnit speedUnit, QObject* parent = nullptr);

  SessionReviewPlaybackDataPtr playbackData() const override { return data_; }
  SessionReviewSectorTimingPtr sectorTiming() const override { return sectorTiming_; }
  std::vector<session_video::SessionVideoSegment> playableVideoSegments() const override { return {}; }
  void requestSectorTiming() override;
  bool settled() const override;

  // Starts the one load; a failure is logged and leaves no data.
  void load();

 private:
  std::shared_ptr<session::SessionStreamSource> streams_;
  SessionRecordingSummary session_;
  SpeedUnit speedUnit_;
  SessionReviewPlaybackDataPtr data_;
  SessionReviewSectorTimingPtr sectorTiming_;
  bool started_ = false;
  bool loadEnded_ = false;
  bool sectorTimingRequested_ = false;
  bool sectorTimingStarted_ = false;
  bool sectorTimingAnswered_ = false;

  void resolveSectorTiming();
};

class SessionReviewModel : public QObject {
  Q_OBJECT

 public:
  // The analysis of one session's laps and samples; replaceable for tests, the report builder by default.
  using Analysis = std::function<session::SessionAnalysisReport(
      std::vector<SessionLapSummary> laps, samples::GpsSampleListPtr gps, samples::TelemetrySampleListPtr obd,
      samples::HeartRateSampleListPtr heartRate, std::optional<std::int64_t> allTimeBestLapDurationMs)>;

  // Below this many sample rows in all the analysis runs on the main loop; from it on a worker.
  static constexpr std::size_t kInlineAnalysisRowLimit = 6000;

  SessionReviewModel(SessionRecordingSummary session, std::optional<std::int64_t> allTimeBestLapDurationMs,
                     bool ownsAllTimeBest, Analysis analysis = {}, QObject* parent = nullptr);
  ~SessionReviewModel() override;

  // Listens to `source` (none detaches), asks it for sector timing and takes what it has.
  void attach(SessionReviewSource* source);
  void selectLap(const SessionLapSummary& lap);
  void dispose();

  const SessionRecordingSummary& session() const { return session_; }
  std::optional<std::int64_t> allTimeBestLapDurationMs() const { return allTimeBestLapDurationMs_; }
  bool ownsAllTimeBest() const { return ownsAllTimeBest_; }
  const std::vector<session::SessionReviewLapRow>& rows() const { return rows_; }
  const std::optional<std::string>& selectedLapKey() const { return selectedLapKey_; }
  const session::SessionReviewLapRow* selectedRow() const;
  const SessionLapSummary* bestLap() const { return session::sessionBestLap(session_.laps); }
  bool hasFootage() const { return !segments_.empty(); }
  // The footage the coverage was worked out from, and the clips' order, to name the cameras by.
  const std::vector<session_video::SessionVideoSegment>& videoSegments() const { return segments_; }
  const std::vector<std::string>& clipOrder() const { return clipOrder_; }
  std::optional<SessionLapSummary> previousTimedLap(const SessionLapSummary& lap) const;
  const std::optional<session::SessionAnalysisReport>& report() const { return report_; }
  const SessionReviewPlaybackDataPtr& analysedData() const { return analysedData_; }
  const SessionReviewSectorTimingPtr& sectorTiming() const { return sectorTiming_; }
  std::size_t sectorCount() const {
    return sectorTiming_ ? static_cast<std::size_t>(std::max(0, sectorTiming_->sectorCount())) : 0;
  }
  // The final statuses of the lap's sectors; none without sector timing or without an entry for the lap.
  std::optional<std::vector<session_video::SessionVideoSectorStatus>> sectorStatusesFor(const SessionLapSummary& lap) const;
  bool isAnalysing() const { return isAnalysing_; }
  // Whether nothing more is on its way: the source has settled and its playback data has been analysed (true
  // without a source).
  bool settled() const;
  bool isDisposed() const { return state_->disposed; }

 signals:
  void changed();

 private:
  struct State {
    bool disposed = false;
  };

  void sync();
  void rebuildRows();
  void startAnalysis(SessionReviewPlaybackDataPtr data);
  void finishAnalysis(SessionReviewPlaybackDataPtr data, std::optional<session::SessionAnalysisReport> report,
                      std::exception_ptr error, bool offThread);

  SessionRecordingSummary session_;
  std::optional<std::int64_t> allTimeBestLapDurationMs_;
  bool ownsAllTimeBest_;
  Analysis analysis_;
  QPointer<SessionReviewSource> source_;
  QMetaObject::Connection sourceConnection_;
  std::optional<session::SessionAnalysisReport> report_;
  SessionReviewPlaybackDataPtr analysedData_;
  SessionReviewSectorTimingPtr sectorTiming_;
  std::vector<session_video::SessionVideoSegment> segments_;
  std::vector<std::string> clipOrder_;
  // Built on first use, dropped with its snapshot.
  mutable std::optional<std::map<std::int64_t, std::vector<session_video::SessionVideoSectorStatus>>> sectorStatuses_;
  bool isAnalysing_ = false;
  std::optional<std::string> selectedLapKey_;
  std::vector<session::SessionReviewLapRow> rows_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvane::desktop
