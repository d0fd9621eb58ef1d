/*
 * Answers each text request by calling the catalogue method of the same name and turning its UTF-8
 * result into a QString. Text arguments go the other way, from QString to UTF-8, before the call,
 * while numbers pass unchanged, so the wording is left to the catalogue. The constructor puts a
 * catalogue in place, and the methods after it rely on that without checking.
 */
#include "desktop/shell/shell_texts.h"

#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

// The length is passed along because a string_view need not end in a null character; the cast
// gives Qt the signed size it takes. The QString holds its own copy, so it does not depend on the
// catalogue's storage.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
// Gives UTF-8, the encoding q reads, so non-ASCII text survives the trip into a message and back.
std::string u(const QString& text) { return text.toStdString(); }

}  // namespace

// The English lookup stands in for a null argument. Naming the shared_ptr type in the second
// branch gives both branches of the conditional the same type.
ShellTexts::ShellTexts(std::shared_ptr<const l10n::AppLocalizations> catalogue)
    : catalogue_(catalogue ? std::move(catalogue)
                           : std::shared_ptr<const l10n::AppLocalizations>(
                                 l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")))) {}

QString ShellTexts::navSessions() const { return q(catalogue_->navSessions()); }
QString ShellTexts::navLayouts() const { return q(catalogue_->navLayouts()); }
QString ShellTexts::navCommunity() const { return q(catalogue_->navCommunity()); }
QString ShellTexts::desktopNavBackgroundTasks() const { return q(catalogue_->desktopNavBackgroundTasks()); }
QString ShellTexts::navSettings() const { return q(catalogue_->navSettings()); }
QString ShellTexts::desktopSidebarLibrary() const { return q(catalogue_->desktopSidebarLibrary()); }
QString ShellTexts::desktopSidebarCommunity() const { return q(catalogue_->desktopSidebarCommunity()); }
QString ShellTexts::desktopSidebarThisApp() const { return q(catalogue_->desktopSidebarThisApp()); }
QString ShellTexts::desktopSidebarCollapse() const { return q(catalogue_->desktopSidebarCollapse()); }
QString ShellTexts::desktopSidebarExpand() const { return q(catalogue_->desktopSidebarExpand()); }
QString ShellTexts::desktopInspectorShow() const { return q(catalogue_->desktopInspectorShow()); }
QString ShellTexts::desktopInspectorHide() const { return q(catalogue_->desktopInspectorHide()); }
QString ShellTexts::back() const { return q(catalogue_->back()); }
QString ShellTexts::reportBug() const { return q(catalogue_->reportBug()); }
QString ShellTexts::desktopUpdateAvailable() const { return q(catalogue_->desktopUpdateAvailable()); }
QString ShellTexts::desktopCheckForUpdates() const { return q(catalogue_->desktopCheckForUpdates()); }
QString ShellTexts::desktopUpdatesUnavailable() const { return q(catalogue_->desktopUpdatesUnavailable()); }
QString ShellTexts::signOut() const { return q(catalogue_->signOut()); }
QString ShellTexts::desktopBackgroundTasksKindAutoSync() const { return q(catalogue_->desktopBackgroundTasksKindAutoSync()); }
QString ShellTexts::desktopBackgroundTasksSyncQueued() const { return q(catalogue_->desktopBackgroundTasksSyncQueued()); }
QString ShellTexts::videoExportQueued() const { return q(catalogue_->videoExportQueued()); }
QString ShellTexts::videoExportRenderingStatus() const { return q(catalogue_->videoExportRenderingStatus()); }

QString ShellTexts::appVersionLabel(const QString& version, const QString& build) const {
  return q(catalogue_->appVersionLabel(u(version), u(build)));
}
QString ShellTexts::desktopBackgroundTasksAttention(int count) const {
  return q(catalogue_->desktopBackgroundTasksAttention(count));
}
QString ShellTexts::desktopStatusTasksWaiting(int count) const {
  return q(catalogue_->desktopStatusTasksWaiting(count));
}
QString ShellTexts::backgroundTaskProgressStatus(const QString& label, int percent) const {
  return q(catalogue_->backgroundTaskProgressStatus(u(label), percent));
}
QString ShellTexts::backgroundTaskBannerExportPaused(int count) const {
  return q(catalogue_->backgroundTaskBannerExportPaused(count));
}
// Three ints in a row: the compiler cannot notice a swap, so keep the order position, count,
// percent here and in the call.
QString ShellTexts::backgroundTaskBannerExportProgress(int position, int count, int percent) const {
  return q(catalogue_->backgroundTaskBannerExportProgress(position, count, percent));
}

}  // namespace quorvane::desktop
