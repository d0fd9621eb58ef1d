#pragma once

// The small controls of the layout editor's inspector: percentage fields that apply a typed value once (on
// leaving the field or confirming it), slider rows, switch rows, choice rows, command menus and section
// titles. They report changes and keep no values of their own: the inspector rebuilds them.

#include <QAbstractButton>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>

class QLabel;
class QMenu;
class QSlider;

namespace quorvane::desktop {

inline QString layoutText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The number locale of the screen's language (its catalogue's locale name).
QLocale layoutNumberLocale(const QObject* context);

// A percentage in the locale's decimal form with at most two fraction digits ("12.5", "30", "33.33").
QString formatLayoutPercentValue(const QLocale& locale, double value);
// What a percentage field applies for its text: the number read in the locale, limited to 0..100 and
// rounded to two fraction digits; none when the text does not read as a finite number or when the result
// is the current value (within 0.000001).
std::optional<double> committedLayoutPercent(const QLocale& locale, const QString& text, double current);
// A 0..1 fraction in the locale's percent form with at most one fraction digit ("74%", "12.5%", "74 %").
QString formatLayoutSliderPercent(const QLocale& locale, double fraction);

// A percentage text field with a short floating label ("X") and the percent sign after the text.
class LayoutPercentField : public QLineEdit {
  Q_OBJECT

 public:
  // The locale is the screen's (the field may be built before it stands in the window).
  LayoutPercentField(const QLocale& locale, const QString& shortLabel, const QString& accessibleLabel, double value,
                     bool enabled, std::function<void(double)> onChange, QWidget* parent = nullptr);

  double value() const { return value_; }
  // A value from outside: written into the text only when the field has no focus and it really differs.
  void setValue(double value);
  // Commits the text at once when the field has the focus (before a save reads the document).
  void commitNow();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setTextFrom(double value);
  void followLocale();
  void commit(const QLocale& locale);

  QString shortLabel_;
  double value_;
  std::function<void(double)> onChange_;
  QLocale locale_;
  std::optional<QLocale> focusLocale_;
  std::optional<QString> focusText_;
};

// A label with a switch indicator at its trailing end; a tap reports the opposite value.
class LayoutSwitchRow : public QAbstractButton {
  Q_OBJECT

 public:
  LayoutSwitchRow(const QString& label, bool value, std::function<void(bool)> onChange, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A round choice indicator and a label; a tap reports the choice.
class LayoutChoiceRow : public QAbstractButton {
  Q_OBJECT

 public:
  LayoutChoiceRow(const QString& label, bool chosen, std::function<void()> onChoose, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A label with its percentage and a slider from 0 to a maximum; one drag reports start, changes and end.
class LayoutSliderRow : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> start;
    std::function<void(double)> change;
    std::function<void()> end;
  };
  LayoutSliderRow(const QLocale& locale, const QString& label, double value, double maximum, Actions actions,
                  QWidget* parent = nullptr);
  QSlider* slider() const { return slider_; }
  QLabel* percentLabel() const { return percent_; }

 private:
  static constexpr int kSteps = 1000;
  double maximum_;
  QSlider* slider_;
  QLabel* percent_;
};

// Above this text scale the inspector shows in one column what it otherwise puts side by side: the geometry
// fields, button pairs and segmented choices.
inline constexpr double kLayoutInspectorStackTextScale = 1.3;
bool layoutInspectorStacked(double textScale);

// An outlined button with a small icon and a one-line label, cut with an ellipsis when the button is too
// narrow for it; the whole label stays its tooltip and accessible name. It asks for no width of its own, so
// buttons of a row share it equally.
class LayoutInspectorButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 14;

  LayoutInspectorButton(const QString& label, const QIcon& icon, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  bool isElided() const { return text() != label_; }
  // The width the label may take inside the border, padding and icon.
  int labelRoom() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();

  QString label_;
};

// Two widgets sharing a row equally, or one over the other in the stacked form.
QWidget* layoutInspectorPair(QWidget* first, QWidget* second, bool stacked);

// A full-width outlined button that opens its menu below it: the icon, the label on one line (cut with an
// ellipsis) and a drop-down arrow at the trailing end.
QAbstractButton* layoutCommandMenuButton(const QString& key, const QString& label, const QIcon& icon, QMenu* menu,
                                         QWidget* parent);

}  // namespace quorvane::desktop
