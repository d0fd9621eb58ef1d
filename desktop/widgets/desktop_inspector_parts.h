#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/widgets/desktop_elided_label.h"

class QLabel;

namespace quorvane::desktop {

// The parts every inspector is built from, so that the session, day, lap and
// task inspectors read alike. None keeps state of its own: a section is told
// whether it is expanded and reports a click on its header.

// The largest share of a field's row its value group may take.
inline constexpr double kDesktopInspectorValueShare = 0.72;

// The width of a field's value group in a row of rowWidth for a value group
// that would like naturalWidth (a row of unlimited width does not limit it).
double desktopInspectorValueGroupWidth(double rowWidth, double naturalWidth);

// A 1-pixel horizontal line in the outline colour.
class DesktopInspectorRule : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopInspectorRule(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The inspector's title block: the title on one line and an optional muted
// subtitle of at most two lines, with an optional trailing view at the end.
class DesktopInspectorTitle : public QWidget {
  Q_OBJECT

 public:
  DesktopInspectorTitle(const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
                        const QString& titleKey = {}, QWidget* parent = nullptr);

  DesktopElidedLabel* titleLabel() const { return title_; }
  DesktopElidedLabel* subtitleLabel() const { return subtitle_; }

 private:
  DesktopElidedLabel* title_;
  DesktopElidedLabel* subtitle_ = nullptr;
};

// A rule over a small upper-case heading with an optional trailing view.
class DesktopInspectorSectionHeader : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopInspectorSectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

// A collapsible section: an optional rule, a header row (chevron, heading,
// trailing view) that runs the toggle action when clicked, and the child only
// while expanded. The owner answers the toggle with setExpanded.
class DesktopInspectorSection : public QWidget {
  Q_OBJECT

 public:
  struct Spec {
    QString title;
    bool expanded = true;
    std::function<void()> onToggle;
    QWidget* child = nullptr;
    QWidget* trailing = nullptr;
    QString key;  // on the header row
    bool rule = true;
  };

  explicit DesktopInspectorSection(Spec spec, QWidget* parent = nullptr);

  void setExpanded(bool expanded);
  bool isExpanded() const { return expanded_; }
  QWidget* headerRow() const { return headerRow_; }
  QWidget* child() const { return child_; }

 private:
  void refreshChevron();

  QWidget* headerRow_;
  QLabel* chevron_;
  QWidget* child_;
  bool expanded_;
};

// A label–value row: the muted label at the start, which gives way first, and
// the value group (value, optional suffix) at the end, at most 72 % of the row.
class DesktopInspectorField : public QWidget {
  Q_OBJECT

 public:
  struct Spec {
    QString label;
    QString value;
    std::optional<QColor> valueColor;
    QString suffix;
    bool monospace = false;
    QString valueKey;
  };

  explicit DesktopInspectorField(Spec spec, QWidget* parent = nullptr);

  DesktopElidedLabel* labelText() const { return label_; }
  DesktopElidedLabel* valueText() const { return value_; }
  DesktopElidedLabel* suffixText() const { return suffix_; }
  // The width the value group takes at the current width.
  double valueGroupWidth() const { return valueGroupWidth_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  DesktopElidedLabel* label_;
  DesktopElidedLabel* value_;
  DesktopElidedLabel* suffix_ = nullptr;
  double valueGroupWidth_ = 0;
};

// A row of action buttons that wraps when it does not fit.
class DesktopInspectorActions : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopInspectorActions(const std::vector<QWidget*>& actions, QWidget* parent = nullptr);
};

// The inspector's surface: its content on the container surface colour.
class DesktopInspectorPane : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopInspectorPane(QWidget* content = nullptr, QWidget* parent = nullptr);

  // Puts other content in (the previous one is handed back, not deleted).
  QWidget* setContent(QWidget* content);
  QWidget* content() const { return content_; }

 private:
  QWidget* content_ = nullptr;
};

}  // namespace quorvane::desktop
