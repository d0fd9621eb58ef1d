#pragma once

// The alignment ribbon of the sync tab: a header (title, hint, enter-offset and zoom buttons) over a 170 px
// canvas of three strips around a fixed centre playhead: the time ruler with lap marks, the footage's sound
// (and engine pitch), and the speed and revs traces, with the sync tones marked in the two lower strips. Each
// strip is a gesture zone: drag it to move the footage (or the telemetry under the held frame, or the
// playhead), pinch to zoom. Arrow keys step the offset while the ribbon has the focus. The offset belongs to
// the workspace, which the ribbon calls back; the ribbon keeps only its zoom, drag and focus.

#include <QFrame>
#include <QPixmap>
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/values/value_notifier.h"
#include "core/features/session_video/domain/session_video_stage_demand.h"
#include "desktop/features/session_video/session_video_alignment_ribbon_model.h"

class QLabel;
class QToolButton;

namespace quorvane::desktop {

struct SessionVideoAlignmentRibbonInputs {
  bool enabled = true;
  std::shared_ptr<const std::vector<SessionVideoAlignmentPoint>> speedPoints;
  double speedMax = 1;
  std::shared_ptr<const std::vector<SessionVideoAlignmentPoint>> revsPoints;
  double revsMax = 1;
  std::shared_ptr<const std::vector<std::int64_t>> slateTimesMs;
  std::shared_ptr<const std::vector<std::int64_t>> lapStartsMs;
  std::optional<std::int64_t> autoOffsetMs;
  std::int64_t offsetMs = 0;
  // Moves whenever the stage playhead moves; none: the ribbon repaints only when its inputs change.
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>* playhead = nullptr;
  std::function<std::int64_t()> telemetryPlayheadMs;
  std::shared_ptr<const SessionVideoAlignmentAudioEnvelope> clipEnvelope;
  std::shared_ptr<const SessionVideoAlignmentAudioEnvelope> recordingEnvelope;
  double maxMsPerPx = kAlignmentClipMaxMsPerPx;
  std::int64_t sourceRebaseMs = 0;
  AlignmentRibbonCallbacks callbacks;
};

// What one paint of the canvas depends on; the canvas paints again only when it differs.
struct AlignmentRibbonPaintInputs {
  double width = 0;
  std::int64_t telemetryMs = 0;
  std::int64_t offsetMs = 0;
  std::int64_t rebaseMs = 0;
  double msPerPx = kAlignmentStartMsPerPx;
  std::optional<SessionVideoAlignmentBand> draggedBand;
  const std::vector<SessionVideoAlignmentPoint>* speed = nullptr;
  double speedMax = 1;
  const std::vector<SessionVideoAlignmentPoint>* revs = nullptr;
  double revsMax = 1;
  const std::vector<std::int64_t>* slates = nullptr;
  const std::vector<std::int64_t>* laps = nullptr;
  const SessionVideoAlignmentAudioEnvelope* clip = nullptr;
  const SessionVideoAlignmentAudioEnvelope* recording = nullptr;
  std::optional<std::int64_t> autoOffsetMs;
  QString bothLabel;
  QString videoLabel;
  QString telemetryLabel;
  QString revsLabel;
  double textScale = 1;
  bool rightToLeft = false;
  bool operator==(const AlignmentRibbonPaintInputs&) const = default;
};

inline constexpr int kAlignmentRibbonHeight = 170;
// Paints the three strips, the traces, marks, labels and the playhead into a canvas of the inputs' width.
void paintAlignmentRibbon(QPainter& painter, const AlignmentRibbonPaintInputs& in);

class SessionVideoAlignmentRibbonCanvas;

class SessionVideoAlignmentRibbon final : public QFrame {
  Q_OBJECT

 public:
  explicit SessionVideoAlignmentRibbon(SessionVideoAlignmentRibbonInputs inputs, QWidget* parent = nullptr);
  ~SessionVideoAlignmentRibbon() override;

  void setInputs(SessionVideoAlignmentRibbonInputs inputs);
  const SessionVideoAlignmentRibbonInputs& inputs() const { return in_; }
  const AlignmentRibbonGestures& gestures() const { return gestures_; }
  double zoom() const { return gestures_.zoom(); }
  // Carries a zoom over from an earlier ribbon of the same workspace (clamped to this one's limit).
  void setZoom(double msPerPx);
  // Whether the header puts title, hint and buttons in one row.
  bool headerInOneRow() const { return oneRow_; }
  // The offset entry dialog while it is open.
  QDialog* offsetDialog() const { return offsetDialog_; }
  // Steps the offset by ±33 ms (the accessible increase and decrease actions).
  void stepFrame(int direction);
  void openOffsetDialog();

  // Gesture entry points of the canvas (pointer and pinch events end up here).
  void gestureStart(SessionVideoAlignmentBand band, double focalX);
  void gestureUpdate(int pointers, double focalX, double pinchScale);
  void gestureEnd();
  AlignmentRibbonPaintInputs paintInputs() const;
  std::int64_t paintCount() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyEnabled();
  void refreshHeader();
  void layoutHeader();
  void refreshPill();
  void onPlayhead();
  void watchPlayhead(ValueNotifier<session_video::SessionVideoPlayheadSnapshot>* playhead);
  AlignmentRibbonGestures::Inputs gestureInputs() const;
  std::int64_t playheadMs() const;

  SessionVideoAlignmentRibbonInputs in_;
  AlignmentRibbonGestures gestures_;
  SessionVideoAlignmentRibbonCanvas* canvas_ = nullptr;
  QWidget* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* actions_ = nullptr;
  QToolButton* enterOffset_ = nullptr;
  QToolButton* zoomOut_ = nullptr;
  QToolButton* zoomIn_ = nullptr;
  QLabel* pill_ = nullptr;
  QPointer<QDialog> offsetDialog_;
  bool focused_ = false;
  bool oneRow_ = true;
  // The inputs the header fit was decided from.
  struct HeaderFitKey {
    int width = -1;
    QString title;
    QString hint;
    double scale = 0;
    bool rightToLeft = false;
    bool operator==(const HeaderFitKey&) const = default;
  } headerKey_;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>* watched_ = nullptr;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>::ListenerId listener_ = 0;
  std::optional<std::int64_t> lastPlayheadBucket_;
};

}  // namespace quorvane::desktop
