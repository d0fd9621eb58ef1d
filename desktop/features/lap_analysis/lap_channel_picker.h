#pragma once

// The inspector's channel list: one checkbox row per comparison graph (delta, time gained and lost,
// rotation by corner), then one per channel. The picker keeps no choice of its own: the page hands it the
// graphs, the channels and the shown ids, and hears each change back.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/features/lap_analysis/lap_channel_descriptor.h"

class QVBoxLayout;

namespace quorvane::desktop {

struct LapGraphToggle {
  std::string id;  // "delta", "timeGainedLost" or "rotationByCorner"
  std::string label;
  std::string unit;
  bool shown = true;
  std::function<void(bool)> onChanged;
};

// One row: the whole row is the control (a compact checkbox, the label, the unit in the mono font).
// Pressing it reports the opposite of `checked`; accessibility sees one checkable element.
class LapChannelRow : public QAbstractButton {
 public:
  LapChannelRow(const QString& label, const QString& unit, bool checked, std::function<void(bool)> onChanged,
                QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString unit_;
  bool hovered_ = false;
};

class LapChannelPicker : public QWidget {
  Q_OBJECT

 public:
  explicit LapChannelPicker(QWidget* parent = nullptr);

  void setContent(std::vector<LapGraphToggle> graphs, std::vector<LapChannelDescriptor> channels,
                  std::set<std::string> visibleIds);
  // Called with the whole new set of shown channel ids.
  void setOnChanged(std::function<void(std::set<std::string>)> onChanged) { onChanged_ = std::move(onChanged); }

 private:
  QVBoxLayout* column_ = nullptr;
  std::set<std::string> visibleIds_;
  std::function<void(std::set<std::string>)> onChanged_;
};

}  // namespace quorvane::desktop
