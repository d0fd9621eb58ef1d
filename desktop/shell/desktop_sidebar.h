#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "desktop/shell/desktop_destination.h"
#include "desktop/shell/desktop_shell_services.h"
#include "desktop/shell/shell_texts.h"
#include "desktop/theme/desktop_icons.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QBoxLayout;
class QVBoxLayout;

namespace quorvane::desktop {

// One destination row of the sidebar: icon, label and an optional count.
class DesktopSidebarItem : public QWidget {
  Q_OBJECT

 public:
  DesktopSidebarItem(DesktopIconName icon, const QString& label, QWidget* parent = nullptr);

  void setSelected(bool selected);
  void setCollapsed(bool collapsed);
  void setTrailing(std::optional<QString> trailing, bool isAlert);

  bool isSelected() const { return selected_; }
  const QString& label() const { return label_; }
  const std::optional<QString>& trailing() const { return trailing_; }
  bool trailingIsAlert() const { return trailingIsAlert_; }
  // Collapsed with a count: a dot over the icon stands for it.
  bool showsDot() const { return collapsed_ && trailing_.has_value(); }

  // Large labels (text scale above 1.3 while expanded) wrap onto up to 6 lines.
  bool isLargeLabel() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The least width that shows the label whole on one line beside the icon, with room for its count where it
  // may show one (a count of two digits).
  int wholeLabelWidth(bool roomForCount) const;
  bool hasHeightForWidth() const override { return isLargeLabel(); }
  int heightForWidth(int width) const override;

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  QRect labelRect(int width, int textEnd) const;
  QString wrappedLabel() const;

  DesktopIconName icon_;
  QString label_;
  bool selected_ = false;
  bool collapsed_ = false;
  std::optional<QString> trailing_;
  bool trailingIsAlert_ = false;
};

// The left column: wordmark, the destinations in three groups, and the footer
// with the bug report, update and account buttons.
class DesktopSidebar : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(DesktopDestination)> select;
    std::function<void()> checkForUpdates;
    std::function<void()> reportBug;  // absent: no bug report button
    std::function<void()> signOut;
  };

  DesktopSidebar(const ShellTexts& texts, Actions actions, std::optional<DesktopAccount> account,
                 DesktopTaskStatusSource* tasks, DesktopUpdateOfferSource* updater, QWidget* parent = nullptr);

  void setCurrent(DesktopDestination destination);
  void setCollapsed(bool collapsed);

  // Expanded, its width is at least what shows every destination's label and every group's title whole.
  QSize minimumSizeHint() const override;

  DesktopSidebarItem* item(DesktopDestination d) const { return items_.at(d); }
  QScrollArea* destinationList() const { return list_; }
  QWidget* footer() const { return footer_; }
  bool footerIsSideways() const { return sideways_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyAlignment();
  void refreshTaskCount();
  void refreshFooter();
  void revealSelected();

  const ShellTexts& texts_;
  Actions actions_;
  std::optional<DesktopAccount> account_;
  QPointer<DesktopTaskStatusSource> tasks_;
  QPointer<DesktopUpdateOfferSource> updater_;
  QLabel* wordmark_;
  QScrollArea* list_;
  std::vector<QWidget*> sections_;
  std::map<DesktopDestination, DesktopSidebarItem*> items_;
  QWidget* footer_;
  QBoxLayout* footerLayout_;
  QToolButton* bugButton_ = nullptr;
  QToolButton* updateButton_;
  QToolButton* accountButton_;
  DesktopDestination current_ = DesktopDestination::sessions;
  bool collapsed_ = false;
  bool sideways_ = true;
  bool revealPending_ = false;
};

}  // namespace quorvane::desktop
