/*
 * Runs camera clock assessments and dismissals as steps of one queue, built from futures: chain()
 * takes the last future out of `work_` and leaves its own there, so a step starts when the one
 * before has ended. assess() and dismiss() do their bookkeeping at once and queue the ledger work,
 * which runAssessment() and runDismissal() carry out. A result reaches the page through show(),
 * which emits `changed`. The controller may be destroyed while a step waits, so steps check a
 * QPointer after waiting and hold their own pointer to the store.
 */
#include "core/features/video_sync/presentation/camera_clock_notice_controller.h"

#include <QPointer>
#include <utility>

#include "core/features/session_video/domain/session_video_footage.h"
#include "core/features/video_sync/presentation/video_sync_log.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {
namespace {

using session_video::CameraClockBrand;
using session_video::CameraClockLedger;
using session_video::CameraClockNotice;
using session_video::SessionVideoClockError;
using session_video::SessionVideoClockErrorKind;

const char* kindName(SessionVideoClockErrorKind kind) {
  return kind == SessionVideoClockErrorKind::timeZone ? "timeZone" : "clock";
}

// An absent value becomes an explicit null, so it keeps its place in a list of inputs and its
// field in a log record.
template <typename T>
LogValue optionalValue(const std::optional<T>& value) {
  return value ? LogValue(*value) : LogValue(nullptr);
}
LogValue optionalTime(const std::optional<DateTime>& value) {
  return value ? LogValue(value->toIso8601String()) : LogValue(nullptr);
}

// Everything an assessment reads, so that unchanged inputs are not assessed twice.
LogList inputsOf(const session_video::SessionVideoAlignment& alignment, const std::vector<std::string>& clipOrder,
                 const std::vector<session_video::SessionVideoSegment>& clips, const SessionRecordingSummary& session) {
  // A value the assessment depends on has to be listed here: if it were left out, a change in it
  // alone would look like unchanged inputs and assess() would skip the work.
  const auto& a = alignment.fields();
  LogList inputs{session.id, session.startedAtUtc().toIso8601String(), session.importSource.has_value(),
                 optionalValue(session.videoCaptureWindow.cameraClockErrorMs)};
  for (const auto& other : session.videoCaptureWindow.otherCameras) {
    inputs.push_back(optionalValue(other.window.cameraClockErrorMs));
  }
  inputs.push_back(a.referenceOffsetMs);
  inputs.push_back(optionalValue(a.referenceRecordingKey));
  inputs.push_back(optionalValue(a.referenceSourceId));
  inputs.push_back(a.referenceAnchorStartMs);
  inputs.push_back(a.placement);
  inputs.push_back(optionalValue(a.videoTelemetryOffsetMs));
  inputs.push_back(optionalValue(a.calibratedRecordingKey));
  inputs.push_back(optionalValue(a.calibratedSourceId));
  inputs.push_back(optionalValue(a.calibratedAnchorStartMs));
  for (const auto& [key, startMs] : a.anchorStartMsByRecording) {
    inputs.push_back(key);
    inputs.push_back(startMs);
  }
  inputs.push_back(a.phoneClockLagMs);
  // Nested as a list of its own, so clip order entries cannot run together with the clip records
  // that follow.
  inputs.push_back(LogList(clipOrder.begin(), clipOrder.end()));
  for (const auto& clip : clips) {
    inputs.push_back(LogList{clip.groupId, clip.chapterIndex, clip.sessionStartMs, clip.sourceId,
                             optionalValue(clip.sourceFileName), optionalTime(clip.captureStartedAt),
                             optionalValue(clip.syncOffsetMs), optionalValue(clip.syncSource),
                             optionalValue(clip.autoSyncOffsetMs), optionalValue(clip.autoSyncSource)});
  }
  return inputs;
}

// Lists new and altered brands first, then dropped ones. If the ledger goes from brands X and Y to
// an altered Y and a new Z, the result names Y and Z, then X.
LogList changedBrands(const CameraClockLedger& before, const CameraClockLedger& after) {
  LogList brands;
  for (const auto& [brand, entry] : after) {
    const auto old = before.find(brand);
    if (old == before.end() || !(old->second == entry)) brands.emplace_back(std::string(nameOf(brand)));
  }
  for (const auto& [brand, entry] : before) {
    if (!after.contains(brand)) brands.emplace_back(std::string(nameOf(brand)));
  }
  return brands;
}

const char* withheldName(session_video::CameraClockWithheldReason reason) {
  switch (reason) {
    case session_video::CameraClockWithheldReason::alreadyTold: return "alreadyTold";
    case session_video::CameraClockWithheldReason::setSince: return "setSince";
    case session_video::CameraClockWithheldReason::setByQuorvane: return "setByQuorvane";
  }
  return "alreadyTold";
}

}  // namespace

CameraClockNoticeController::CameraClockNoticeController(std::shared_ptr<session_video::CameraClockLedgerStore> store,
                                                         QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

void CameraClockNoticeController::dispose() { disposed_ = true; }

// `step` is taken by value, so the lambda and its captures live in this coroutine's frame until
// the step ends. Nothing after the first wait touches the controller, so the queue also drains
// when the controller is gone.
QCoro::Task<void> CameraClockNoticeController::chain(std::function<QCoro::Task<void>()> step) {
  Completer<void> finished;
  // The swap comes before the first wait, so two calls in a row link up in call order: the second
  // finds the first one's future in `work_`.
  SharedFuture<void> previous = std::exchange(work_, finished.future());
  co_await previous.wait();
  try {
    auto running = step();
    co_await std::move(running);
  } catch (...) {
    // Steps handle their own failures; nothing may break the chain.
  }
  // Completed after a failed step too, or every later step would wait forever.
  finished.complete();
}

QCoro::Task<void> CameraClockNoticeController::assess(session_video::SessionVideoAlignment savedAlignment,
                                                      std::vector<std::string> clipOrder,
                                                      std::vector<session_video::SessionVideoSegment> clips,
                                                      SessionRecordingSummary session) {
  // Nothing new is queued once disposed, but the caller still gets a task that ends with the work
  // already under way.
  if (disposed_) return work_.wait();
  LogList inputs = inputsOf(savedAlignment, clipOrder, clips, session);
  // Only the latest inputs are compared. A repeat is dropped even while the first request is still
  // queued, whereas inputs A, B, A are assessed three times.
  if (lastInputs_ && *lastInputs_ == inputs) return work_.wait();
  lastInputs_ = std::move(inputs);
  // Shared, so a queued step keeps its own request alive when a later call replaces
  // `lastRequest_`.
  auto request = std::make_shared<const Request>(
      Request{std::move(savedAlignment), std::move(clipOrder), std::move(clips), std::move(session)});
  lastRequest_ = request;
  QPointer<CameraClockNoticeController> self(this);
  chain([self, request]() -> QCoro::Task<void> {
    if (self) co_await self->runAssessment(request);
  });
  return work_.wait();
}

// Must run inside a chain() step, because it reads and replaces the ledger across waits and relies
// on no other step doing so meanwhile. Only dismiss() can change the ledger in between, and the
// version check below catches that.
QCoro::Task<void> CameraClockNoticeController::runAssessment(std::shared_ptr<const Request> request) {
  QPointer<CameraClockNoticeController> self(this);
  const std::string sessionId = request->session.id;
  auto store = store_;
  try {
    if (!ledger_) {
      auto loading = store->load();
      auto loaded = co_await std::move(loading);
      if (!self) co_return;
      if (!ledger_) {
        ledger_ = std::move(loaded);
        ++ledgerVersion_;
      }
    }
    if (disposed_) co_return;
    auto assessment = session_video::CameraClockNotices::assess(request->alignment, request->clipOrder, *ledger_,
                                                                request->clips, request->session);
    // Saved only when the assessment changed it. Memory is updated before the save, so a dismissal
    // arriving during the wait builds on the new ledger.
    if (assessment.ledger != *ledger_) {
      const LogList brands = changedBrands(*ledger_, assessment.ledger);
      ledger_ = assessment.ledger;
      const std::int64_t version = ++ledgerVersion_;
      auto saving = store->save(assessment.ledger);
      co_await std::move(saving);
      // A different version means dismiss() replaced the ledger during the save. This assessment
      // is then out of date, and showing its notice could bring back the one just dismissed; the
      // dismissal's own step saves the newer ledger and assesses again.
      if (!self || ledgerVersion_ != version) co_return;
      syncLog().debug("Camera clock measured right; a later wrong clock will be told",
                      {{"sessionId", sessionId}, {"brands", brands}});
    }
    if (disposed_) co_return;
    // Logged only when the withheld brands or reasons change, so repeated assessments do not
    // repeat the record. An empty set is stored silently, which lets a later withholding be logged
    // again.
    if (assessment.withheld != withheld_) {
      withheld_ = assessment.withheld;
      if (!withheld_.empty()) {
        LogFields fields{{"sessionId", sessionId}};
        for (const auto& [brand, reason] : withheld_) fields.set(std::string(nameOf(brand)), withheldName(reason));
        syncLog().debug("Camera clock notice withheld", std::move(fields));
      }
    }
    show(assessment.notice, sessionId);
  } catch (...) {
    if (!self) co_return;
    // Forgets the inputs, so the next call with the same ones tries again instead of being skipped
    // as unchanged.
    lastInputs_.reset();
    syncLog().warning("Camera clock notice could not be assessed",
                      {{"sessionId", sessionId}, {"error", db::errorTypeName(std::current_exception())}});
  }
}

// Does nothing for an equal notice, so `changed` is emitted only when the notice appears, is
// replaced or goes away. Only a notice that appears is logged here.
void CameraClockNoticeController::show(std::optional<CameraClockNotice> notice, const std::string& sessionId) {
  if (disposed_ || notice == notice_) return;
  notice_ = std::move(notice);
  if (notice_) {
    syncLog().info("Showing the camera clock notice", {{"sessionId", sessionId},
                                                       {"brand", std::string(nameOf(notice_->brand))},
                                                       {"clockErrorMs", notice_->clockError.offsetMs},
                                                       {"kind", kindName(notice_->clockError.kind)},
                                                       {"source", notice_->clockError.source}});
  }
  emit changed();
}

QCoro::Task<void> CameraClockNoticeController::dismiss() {
  if (!notice_) return work_.wait();
  // A copy, because show() below clears `notice_` while the ledger update and the queued step
  // still need its content.
  const CameraClockNotice notice = *notice_;
  show(std::nullopt, lastRequest_ ? lastRequest_->session.id : std::string());
  // The ledger in memory is marked now rather than in the queued step, and the new version tells
  // an assessment that is waiting for its save to stop.
  if (ledger_) {
    ledger_ = session_video::CameraClockNotices::dismiss(*ledger_, notice);
    ++ledgerVersion_;
  }
  QPointer<CameraClockNoticeController> self(this);
  chain([self, notice]() -> QCoro::Task<void> {
    if (self) co_await self->runDismissal(notice);
  });
  return work_.wait();
}

QCoro::Task<void> CameraClockNoticeController::runDismissal(CameraClockNotice notice) {
  QPointer<CameraClockNoticeController> self(this);
  auto store = store_;
  const std::string brand(nameOf(notice.brand));
  try {
    // With no ledger in memory, dismiss() had nothing to mark, so the dismissal is applied to the
    // loaded one here.
    if (!ledger_) {
      auto loading = store->load();
      auto loaded = co_await std::move(loading);
      if (!self) co_return;
      ledger_ = session_video::CameraClockNotices::dismiss(loaded, notice);
      ++ledgerVersion_;
    }
    // Writes the ledger as it stands when the step runs, including changes made after the
    // dismissal was queued.
    auto saving = store->save(*ledger_);
    co_await std::move(saving);
    // Uses locals only, so the record is written even if the controller was destroyed during the
    // save.
    syncLog().info("Camera clock notice acknowledged", {{"brand", brand}});
  } catch (...) {
    syncLog().warning("Camera clock notice acknowledgement was not saved",
                      {{"brand", brand}, {"error", db::errorTypeName(std::current_exception())}});
    co_return;
  }
  if (!self || disposed_ || !lastRequest_) co_return;
  // Called directly, since assess() would skip the unchanged inputs although the ledger has
  // changed. Waiting here for a new chain() step would never end: that step waits for this one to
  // finish.
  co_await runAssessment(lastRequest_);
}

// Returns a measured error even when it does not warrant a warning; the record's "warns" field
// tells the two apart. The first chapter is looked up beforehand because it supplies the clip id
// for the record, and a group without one gives none.
std::optional<SessionVideoClockError> logSessionVideoClockError(const session_video::SessionVideoAlignment& savedAlignment,
                                                               const std::string& groupId,
                                                               const std::vector<session_video::SessionVideoSegment>& clips,
                                                               const SessionRecordingSummary& session,
                                                               const std::string& trigger) {
  const auto first = SessionVideoClockError::firstChapterOf(clips, groupId);
  if (!first) return std::nullopt;
  auto error = SessionVideoClockError::measure(savedAlignment, groupId, clips, session);
  if (!error) return std::nullopt;
  syncLog().debug("Camera clock error measured from a saved alignment",
                  {{"sessionId", session.id},
                   {"clip", optionalValue(session_video::sessionVideoFootageId(*first))},
                   {"clockErrorMs", error->offsetMs},
                   {"kind", kindName(error->kind)},
                   {"source", error->source},
                   {"trigger", trigger},
                   {"warns", error->warrantsWarning()}});
  return error;
}

}  // namespace quorvane::video_sync
