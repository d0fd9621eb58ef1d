#pragma once

// What the process writes to standard error while one of these lives, the libraries' own lines included
// (they write to the descriptor, not through Qt): stderr goes to a temporary file until `text()` or the end.

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>

namespace quorvane::testing {

class CapturedStandardError {
 public:
  CapturedStandardError() {
    if (!capture_.open()) return;
    std::fflush(stderr);
    saved_ = ::dup(2);
    if (saved_ >= 0) ::dup2(capture_.handle(), 2);
  }
  ~CapturedStandardError() { restore(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  // Whether standard error is being captured.
  bool capturing() const { return saved_ >= 0; }

  // Gives standard error back and answers what was written to it meanwhile.
  QByteArray text() {
    restore();
    QFile written(capture_.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  QTemporaryFile capture_;
  int saved_ = -1;
};

}  // namespace quorvane::testing
