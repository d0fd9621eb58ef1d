#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QLabel>

namespace quorvane::desktop {

// A catalogue text as a QString.
QString settingsText(std::string_view text);

// One setting: its title (with an optional description under it in a smaller, secondary style) and its
// control. With a control width the control is held at that width beside the label, and goes under the
// label, stretched, when the row is narrow or the text large; without one it always stays beside it.
class DesktopSettingRow : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::optional<double> controlWidth;
    double labelTopPadding = 0;
    bool centreVertically = false;
  };

  DesktopSettingRow(const QString& title, const QString& description, QWidget* control, Options options,
                    QWidget* parent = nullptr);

  QWidget* control() const { return control_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* descriptionLabel() const { return description_; }
  void setDescription(const QString& description);
  // Whether the control currently stands under the label.
  bool controlStacked() const;

 private:
  QWidget* control_;
  QLabel* title_;
  QLabel* description_;
};

// A row that opens another surface: title, description and a chevron to the trailing side; the whole row
// is one button.
class DesktopSettingNavigationRow : public DesktopSettingRow {
  Q_OBJECT

 public:
  DesktopSettingNavigationRow(const QString& title, const QString& description, std::function<void()> onTap,
                              QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> onTap_;
};

// A titled group of rows, at most 872 px wide, with the title beside the rows or above them.
class SettingsGroup : public QWidget {
  Q_OBJECT

 public:
  SettingsGroup(const QString& title, std::vector<QWidget*> children, bool showDivider,
                std::optional<double> controlWidth = std::nullopt, QWidget* parent = nullptr);

  bool sideBySide() const;
  QWidget* titleWidget() const { return title_; }
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* title_ = nullptr;
  QWidget* content_;
  bool showDivider_;
};

// A surface's title: a bold headline.
class SettingsTitle : public QLabel {
  Q_OBJECT

 public:
  explicit SettingsTitle(const QString& text, QWidget* parent = nullptr);
};

// The text scale that the settings rules use.
double currentSettingsTextScale();

}  // namespace quorvane::desktop
