#pragma once

#include <QObject>

namespace quorvane::desktop {

// A boolean that tells its listeners when it changes; the shell shares one
// between its workspace controllers for the inspector's collapsed state.
class ObservableFlag : public QObject {
  Q_OBJECT

 public:
  explicit ObservableFlag(bool value, QObject* parent = nullptr) : QObject(parent), value_(value) {}

  bool value() const { return value_; }
  void setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value_);
  }

 signals:
  void changed(bool value);

 private:
  bool value_;
};

}  // namespace quorvane::desktop
