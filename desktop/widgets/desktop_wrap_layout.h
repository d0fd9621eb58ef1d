#pragma once

#include <QLayout>
#include <vector>

namespace quorvane::desktop {

// Lays its items out in lines from the start edge, starting a new line when
// the next item would not fit, each item centred vertically in its line.
class DesktopWrapLayout : public QLayout {
  Q_OBJECT

 public:
  DesktopWrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
  ~DesktopWrapLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

  // The number of lines at a width.
  int lineCountFor(int width) const;

 private:
  int arrange(const QRect& rect, bool apply, int* lines = nullptr) const;

  std::vector<QLayoutItem*> items_;
  int horizontalSpacing_;
  int verticalSpacing_;
};

}  // namespace quorvane::desktop
