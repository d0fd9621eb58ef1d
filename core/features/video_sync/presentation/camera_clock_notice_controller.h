#pragma once

// Decides which camera's clock the session page asks the driver to set, once per camera brand, from the
// session's saved alignment and clips, and remembers in the ledger what was told. Assessments and
// dismissals run strictly one after another; the ledger is read once per controller and written through.
// Main loop only; log scope "video_sync".

#include <QObject>
#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/data/camera_clock_ledger_store.h"
#include "core/features/session_video/domain/camera_clock_notices.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_clock_error.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/async/completer.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::video_sync {

class CameraClockNoticeController : public QObject {
  Q_OBJECT

 public:
  explicit CameraClockNoticeController(std::shared_ptr<session_video::CameraClockLedgerStore> store,
                                       QObject* parent = nullptr);

  // Schedules an assessment after the work already queued, unless the inputs equal the last ones; completes
  // when the queued work is done.
  QCoro::Task<void> assess(session_video::SessionVideoAlignment savedAlignment, std::vector<std::string> clipOrder,
                           std::vector<session_video::SessionVideoSegment> clips, SessionRecordingSummary session);
  // Hides the notice at once and records its brand as told; then assesses the last request again, which may
  // bring up another brand. Nothing without a notice.
  QCoro::Task<void> dismiss();
  // Work under way still finishes its ledger write, but shows nothing and tells nobody.
  void dispose();

  const std::optional<session_video::CameraClockNotice>& notice() const { return notice_; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  struct Request {
    session_video::SessionVideoAlignment alignment;
    std::vector<std::string> clipOrder;
    std::vector<session_video::SessionVideoSegment> clips;
    SessionRecordingSummary session;
  };

  QCoro::Task<void> chain(std::function<QCoro::Task<void>()> step);
  QCoro::Task<void> runAssessment(std::shared_ptr<const Request> request);
  QCoro::Task<void> runDismissal(session_video::CameraClockNotice notice);
  void show(std::optional<session_video::CameraClockNotice> notice, const std::string& sessionId);

  std::shared_ptr<session_video::CameraClockLedgerStore> store_;
  std::optional<session_video::CameraClockLedger> ledger_;
  // Bumped whenever the ledger in memory is replaced, so a save can tell it was overtaken.
  std::int64_t ledgerVersion_ = 0;
  SharedFuture<void> work_ = SharedFuture<void>::completed();
  std::shared_ptr<const Request> lastRequest_;
  std::optional<LogList> lastInputs_;
  std::optional<session_video::CameraClockNotice> notice_;
  std::map<session_video::CameraClockBrand, session_video::CameraClockWithheldReason> withheld_;
  bool disposed_ = false;
};

// Measures a clip group's clock error from a saved alignment and logs it with the trigger ("manual_save",
// "auto_sync"); none, without a record, when the group cannot be measured.
std::optional<session_video::SessionVideoClockError> logSessionVideoClockError(
    const session_video::SessionVideoAlignment& savedAlignment, const std::string& groupId,
    const std::vector<session_video::SessionVideoSegment>& clips, const SessionRecordingSummary& session,
    const std::string& trigger);

}  // namespace quorvane::video_sync
