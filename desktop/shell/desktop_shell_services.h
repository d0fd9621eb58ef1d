#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace quorvane::desktop {

// One task the background task centre is working on, as the shell shows it:
// its title and status line already in the user's language.
struct DesktopActiveTask {
  enum class Kind { import, exportJob, sync };
  Kind kind = Kind::import;
  QString title;
  QString status;
  bool syncPastQueued = false;  // for syncs: past their queued phase
};

// One export job of the export queue.
struct DesktopExportJobStatus {
  bool running = false;
  std::optional<double> progressFraction;
};

// What the shell reads of the background task centre at one moment.
struct DesktopTaskSnapshot {
  std::vector<DesktopActiveTask> activeTasks;  // imports first, then exports, then syncs
  std::vector<DesktopExportJobStatus> activeExports;
  bool exportingPaused = false;
  int attentionCount = 0;
};

// The background task centre as the shell sees it: a snapshot that changes,
// and the flag telling it that its page is on screen.
class DesktopTaskStatusSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual DesktopTaskSnapshot snapshot() const = 0;
  virtual void setPageVisible(bool visible) = 0;

 signals:
  void changed();
};

// The updater as the shell sees it: whether an update is on offer.
class DesktopUpdateOfferSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool updateOffered() const = 0;

 signals:
  void offerChanged();
};

// The signed-in member as the account button shows it.
struct DesktopAccount {
  std::optional<QString> email;
  std::optional<QString> displayName;
};

}  // namespace quorvane::desktop
