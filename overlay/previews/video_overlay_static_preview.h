#pragma once

// What a layout looks like without a session: the layout drawn by the overlay painter with a fixed sample
// frame, sample traces, a sample track and sample texts (the static preview), on a rounded black stage of
// the layout's aspect with a background and extra layers (the composite preview), and the placeholder box
// of a camera widget whose source has no footage.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "l10n/app_localizations.h"
#include "overlay/painters/session_video_overlay_painter.h"

namespace quorvane::video_overlay {

// The sample values, labelled with the overlay's localised words, and one sample reading per channel the
// layout shows.
video_overlay::SessionVideoOverlayFrame videoOverlaySampleFrame(const l10n::AppLocalizations& l10n,
                                                          const video_overlay::SessionVideoOverlayLabels& labels,
                                                          const overlay_layouts::SessionVideoLayoutDocument& layout);
// A plausible reading for a channel by its recorded unit ("92°C", "13.8 V", …; "4.2" for anything else).
std::string videoOverlaySampleChannelReading(const std::string& channelId);

// The painter inputs of the static preview: sample traces and texts, design timeline.
SessionVideoOverlayPainterInputs videoOverlayStaticPainterInputs(const l10n::AppLocalizations& l10n,
                                                                 const video_overlay::SessionVideoOverlayLabels& labels,
                                                                 overlay_layouts::SessionVideoLayoutDocument layout);

class VideoOverlayStaticPreview : public QWidget {
  Q_OBJECT

 public:
  explicit VideoOverlayStaticPreview(overlay_layouts::SessionVideoLayoutDocumentPtr layout, QWidget* parent = nullptr);

  const overlay_layouts::SessionVideoLayoutDocumentPtr& layout() const { return layout_; }
  void setLayout(overlay_layouts::SessionVideoLayoutDocumentPtr layout);
  const SessionVideoOverlayPainter* painter() const { return painter_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  overlay_layouts::SessionVideoLayoutDocumentPtr layout_;
  std::unique_ptr<SessionVideoOverlayPainter> painter_;
};

// The rounded black stage of a preview: centred at `aspectRatio` (width over height) in its space, holding the
// background, the static preview and the builder's layers, each filling the stage.
class VideoOverlayCompositePreview : public QWidget {
  Q_OBJECT

 public:
  using LayersBuilder = std::function<std::vector<QWidget*>(QSize stage, QWidget* parent)>;

  VideoOverlayCompositePreview(double aspectRatio, QWidget* background, VideoOverlayStaticPreview* preview,
                               double cornerRadius, LayersBuilder layersBuilder = {}, QWidget* parent = nullptr);

  QRect stageRect() const;
  // Background, preview, then the layers, bottom to top.
  const std::vector<QWidget*>& stageChildren() const { return children_; }
  VideoOverlayStaticPreview* preview() const { return preview_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutStage();

  double aspectRatio_;
  double cornerRadius_;
  QWidget* background_;
  VideoOverlayStaticPreview* preview_;
  LayersBuilder layersBuilder_;
  QWidget* stage_;
  std::vector<QWidget*> layers_;
  std::vector<QWidget*> children_;
};

// A camera widget's placeholder box; draws nothing unless `widgetIndex` names a visible camera widget.
class VideoOverlayCameraPlaceholder : public QWidget {
  Q_OBJECT

 public:
  VideoOverlayCameraPlaceholder(overlay_layouts::SessionVideoLayoutDocumentPtr layout, std::int64_t widgetIndex,
                                QWidget* parent = nullptr);

  // The camera widget shown, when the index names a visible one.
  std::optional<SessionVideoLayoutWidget> cameraWidget() const;
  QString sourceLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  overlay_layouts::SessionVideoLayoutDocumentPtr layout_;
  std::int64_t widgetIndex_;
};

}  // namespace quorvane::video_overlay
