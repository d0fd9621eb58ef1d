#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/platform/diagnostics/diagnostic_log.h"
#include "desktop/features/settings/diagnostic_log_clipboard.h"
#include "l10n/app_localizations.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QStackedWidget;

namespace quorvane::desktop {

// "09:05:03": the entry's time of day on the UTC clock, whatever the machine's time zone.
QString diagnosticLogEntryTime(const DateTime& timestamp);

// The line under the verbosity: "Default: Debug", or "Resets to Debug at <date time>" with the override's
// expiry on the UTC clock in the locale's numeric date and 24-hour time.
QString diagnosticLogVerbosityNote(const l10n::AppLocalizations& texts, std::optional<DateTime> expiresAt);

// The shown entries, newest first.
class DiagnosticLogEntryModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kKeyRole = Qt::UserRole + 1;
  // The row as rich text: time, level, scope, message and fields.
  static constexpr int kRichTextRole = Qt::UserRole + 2;

  using QAbstractListModel::QAbstractListModel;

  // Oldest first, as the log gives them.
  void setEntries(std::vector<DiagnosticLogEntry> entries);
  const DiagnosticLogEntry& entryAtRow(int row) const { return entries_[entries_.size() - 1 - row]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<DiagnosticLogEntry> entries_;
};

// The diagnostic log surface: a live view of the log, newest first, that can be paused, copied entry by entry
// or whole, cleared, and made more or less detailed for a day. More entries come as the user scrolls towards
// the oldest.
class DiagnosticLogSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFirstLimit = 500;
  static constexpr int kLimitStep = 500;
  // How near the end of the list a scroll asks for older entries.
  static constexpr int kLoadMoreZone = 200;

  DiagnosticLogSection(DiagnosticLog& log, std::function<void()> back, DesktopShowMessage snackBarHost,
                       DesktopClipboardWriter clipboard = writeSystemClipboard, QWidget* parent = nullptr);

  bool live() const { return live_; }
  int limit() const { return limit_; }
  int shownCount() const;
  QListView* list() const { return list_; }
  QComboBox* verbosityField() const { return verbosity_; }
  QCheckBox* liveSwitch() const { return liveSwitch_; }
  QLabel* verbosityNote() const { return note_; }
  DiagnosticLogEntryModel& model() { return model_; }

  void setLive(bool live);
  QCoro::Task<bool> copyEntry(DiagnosticLogEntry entry);
  QCoro::Task<void> copy();
  QCoro::Task<void> clear();

 private:
  void rebuild();
  void onScroll();

  DiagnosticLog& log_;
  DesktopShowMessage snackBarHost_;
  DesktopClipboardWriter clipboard_;
  bool live_ = true;
  std::vector<DiagnosticLogEntry> frozen_;
  int limit_ = kFirstLimit;
  DiagnosticLogEntryModel model_;
  QComboBox* verbosity_;
  QCheckBox* liveSwitch_;
  QLabel* note_;
  QStackedWidget* box_;
  QListView* list_;
};

}  // namespace quorvane::desktop
