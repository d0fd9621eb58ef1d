#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>


class QWidget;

namespace quorvane::desktop {

// Short notes over the bottom of a widget that go away by themselves ("This
// build cannot check for updates."). One note at a time: a new one replaces
// the one shown. Lives as a child of the widget it shows over.
class DesktopSnackBarHost : public QObject {
  Q_OBJECT

 public:
  static constexpr int kShownMillis = 4000;

  explicit DesktopSnackBarHost(QWidget& over);

  void showMessage(const QString& text);
  // The note's label while one was ever shown (object name "desktop-snack-bar").
  QLabel* label() const { return label_; }

 private:
  QWidget& over_;
  QPointer<QLabel> label_;
  int shown_ = 0;
};

}  // namespace quorvane::desktop
