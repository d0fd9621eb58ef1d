/*
 * Declares a QString front over one shared, read-only message catalogue. The object holds nothing
 * else, so copying it copies a pointer and the copies show the same language.
 */
#pragma once

#include <QString>
#include <memory>

#include "l10n/app_localizations.h"

namespace quorvane::desktop {

// The texts the shell and its kit show, one method per message key, from the
// message catalogue of the user's language.
class ShellTexts {
 public:
  // Without a catalogue the English one is used.
  explicit ShellTexts(std::shared_ptr<const l10n::AppLocalizations> catalogue = nullptr);

  // Gives direct access to the catalogue, for example for messages that have no method here. The
  // reference stays valid as long as some shared_ptr to the catalogue lives; this object holds
  // one.
  const l10n::AppLocalizations& catalogue() const { return *catalogue_; }
  // Asked of the catalogue on each call, so the direction matches the language of the texts.
  bool isRightToLeft() const { return catalogue_->isRightToLeft(); }

  QString navSessions() const;
  QString navLayouts() const;
  QString navCommunity() const;
  QString desktopNavBackgroundTasks() const;
  QString navSettings() const;
  QString desktopSidebarLibrary() const;
  QString desktopSidebarCommunity() const;
  QString desktopSidebarThisApp() const;
  QString desktopSidebarCollapse() const;
  QString desktopSidebarExpand() const;
  QString desktopInspectorShow() const;
  QString desktopInspectorHide() const;
  QString back() const;
  QString reportBug() const;
  QString desktopUpdateAvailable() const;
  QString desktopCheckForUpdates() const;
  QString desktopUpdatesUnavailable() const;
  QString signOut() const;
  QString appVersionLabel(const QString& version, const QString& build) const;
  QString desktopBackgroundTasksAttention(int count) const;
  QString desktopStatusTasksWaiting(int count) const;
  QString desktopBackgroundTasksKindAutoSync() const;
  QString desktopBackgroundTasksSyncQueued() const;
  QString backgroundTaskProgressStatus(const QString& label, int percent) const;
  QString videoExportQueued() const;
  QString videoExportRenderingStatus() const;
  QString backgroundTaskBannerExportPaused(int count) const;
  QString backgroundTaskBannerExportProgress(int position, int count, int percent) const;

 private:
  // Dereferenced without a check by the methods above, which is why the constructor replaces a
  // null argument.
  std::shared_ptr<const l10n::AppLocalizations> catalogue_;
};

}  // namespace quorvane::desktop
