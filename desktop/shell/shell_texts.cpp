#include "desktop/shell/shell_texts.h"

#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

ShellTexts::ShellTexts(std::shared_ptr<const l10n::AppLocalizations> catalogue)
    : catalogue_(catalogue ? std::move(catalogue)
                           : std::shared_ptr<const l10n::AppLocalizations>(
                                 l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")))) {}

QString ShellTexts::navSessions() const { return QStringLiteral("Sessions"); }
QString ShellTexts::navLayouts() const { return QStringLiteral("Layouts"); }
QString ShellTexts::navCommunity() const { return QStringLiteral("Community"); }
QString ShellTexts::desktopNavBackgroundTasks() const { return QStringLiteral("Background Tasks"); }
QString ShellTexts::navSettings() const { return QStringLiteral("Settings"); }
QString ShellTexts::desktopSidebarLibrary() const { return QStringLiteral("Library"); }
QString ShellTexts::desktopSidebarCommunity() const { return QStringLiteral("Community"); }
QString ShellTexts::desktopSidebarThisApp() const { return QStringLiteral("This app"); }
QString ShellTexts::desktopSidebarCollapse() const { return QStringLiteral("Collapse sidebar"); }
QString ShellTexts::desktopSidebarExpand() const { return QStringLiteral("Expand sidebar"); }
QString ShellTexts::desktopInspectorShow() const { return QStringLiteral("Show inspector"); }
QString ShellTexts::desktopInspectorHide() const { return QStringLiteral("Hide inspector"); }
QString ShellTexts::back() const { return q(catalogue_->back()); }
QString ShellTexts::reportBug() const { return QStringLiteral("Report a bug"); }
QString ShellTexts::desktopUpdateAvailable() const { return QStringLiteral("Update available"); }
QString ShellTexts::desktopCheckForUpdates() const { return QStringLiteral("Check for updates"); }
QString ShellTexts::desktopUpdatesUnavailable() const { return QStringLiteral("This build cannot check for updates."); }
QString ShellTexts::signOut() const { return QStringLiteral("Sign out"); }
QString ShellTexts::appVersionLabel(const QString& version, const QString& build) const {
  return QStringLiteral("Version ") + version + QStringLiteral(" (") + build + QStringLiteral(")");
}
QString ShellTexts::desktopBackgroundTasksAttention(int count) const {
  return count == 1 ? QStringLiteral("1 task needs attention")
                    : QString::number(count) + QStringLiteral(" tasks need attention");
}
QString ShellTexts::desktopStatusTasksWaiting(int count) const {
  return count == 1 ? QStringLiteral("1 more waiting") : QString::number(count) + QStringLiteral(" more waiting");
}
QString ShellTexts::desktopBackgroundTasksKindAutoSync() const { return QStringLiteral("Auto sync"); }
QString ShellTexts::desktopBackgroundTasksSyncQueued() const { return QStringLiteral("Waiting to sync"); }
QString ShellTexts::backgroundTaskProgressStatus(const QString& label, int percent) const {
  return label + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)");
}
QString ShellTexts::videoExportQueued() const { return QStringLiteral("Video export queued."); }
QString ShellTexts::videoExportRenderingStatus() const { return QStringLiteral("Exporting video."); }
QString ShellTexts::backgroundTaskBannerExportPaused(int count) const {
  return count == 1 ? QStringLiteral("Export paused") : QString::number(count) + QStringLiteral(" exports paused");
}
QString ShellTexts::backgroundTaskBannerExportProgress(int position, int count, int percent) const {
  return QStringLiteral("Exporting ") + QString::number(position) + QLatin1Char('/') + QString::number(count) +
         QStringLiteral(" - ") + QString::number(percent) + QLatin1Char('%');
}

}  // namespace quorvane::desktop
