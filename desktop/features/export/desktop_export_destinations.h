#pragma once

// Where finished video exports go: the file the user chose for each queued export (kept in
// "export_destinations.json" in the data folder), the delivery that moves a finished render onto it, and
// the choices made before queueing: the save panel, the folder of a batch and the numbered file claimed in it.

#include <QFileDialog>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/async/broadcast.h"
#include "core/platform/async/completer.h"
#include "core/platform/json/json_value.h"
#include "core/platform/storage/file_name_limits.h"

class QWidget;

namespace quorvane::desktop {

struct DesktopExportDestination {
  std::string path;  // absolute, never empty
  bool delivered = false;
  // The export ended undelivered and its claim beside the name was given back ("claimReleased"): whatever
  // stands at "<name>.part" since is not the export's.
  bool claimReleased = false;

  Json toJson() const;
  // None for a value that is not an object or has no non-empty string "path"; "delivered" and
  // "claimReleased" are true only for the boolean true.
  static std::optional<DesktopExportDestination> fromJson(const Json& value);
  bool operator==(const DesktopExportDestination&) const = default;
};

// The save panel's or a batch's chosen name is taken by a "<name>.part" beside it that this program did not
// make (a browser's partial download is named so): the export refuses the name rather than take that file.
struct DesktopSaveNameTaken : std::runtime_error {
  explicit DesktopSaveNameTaken(std::filesystem::path chosen)
      : std::runtime_error("The chosen name is taken by a partial file beside it"), path(std::move(chosen)) {}
  std::filesystem::path path;  // the chosen file; its partial is exportPartialOf(path)
};

// The chosen file of every queued export, by queue entry id, in the order first recorded, and the claims made
// for names not yet recorded (under "claims": the chosen files whose empty "<name>.part" this program made
// between a save panel and the queueing). A claim is noted before its partial is made, so a run ended between
// the two leaves none that the next start cannot find. Nothing is read before the first call; entries are
// never removed.
class DesktopExportDestinationStore {
 public:
  static constexpr const char* kFileName = "export_destinations.json";

  explicit DesktopExportDestinationStore(std::filesystem::path directory);

  std::filesystem::path file() const { return file_; }
  // A copy of the destinations; an unreadable file gives an empty map that is not kept (read again next time).
  QCoro::Task<std::map<std::string, DesktopExportDestination>> load();
  // Sets the entry to `path`, not delivered, and saves. A failed write reaches the caller; the change stays
  // in memory and goes with the next save.
  QCoro::Task<void> record(std::string entryId, std::string path);
  // Marks a recorded entry delivered and saves; an entry without a destination writes nothing.
  QCoro::Task<void> markDelivered(std::string entryId);
  // Notes that a recorded entry's claim beside its name is gone (its export ended undelivered) and saves.
  QCoro::Task<void> markClaimReleased(std::string entryId);
  // Whether an export recorded onto `target` still holds the claim beside it: one not delivered whose claim
  // was not given back. A "<name>.part" at such a name is that export's own.
  QCoro::Task<bool> claimStands(std::filesystem::path target);
  // Notes the claim on `target` and saves, then makes its empty partial, exclusively. A partial already there
  // throws DesktopSaveNameTaken, any other failure std::system_error (a failed write of the note among them);
  // the note then goes again. `record` of the same path makes the claim the entry's.
  QCoro::Task<void> claim(std::filesystem::path target);
  // A claim nothing was queued for: its empty partial goes, then its note.
  QCoro::Task<void> release(std::filesystem::path target);
  // At the start, before any claim of the run: the claims the last run noted and never queued (a run ended
  // between the save panel and the queue) give back their names, their empty partials removed. The count removed.
  QCoro::Task<int> releaseUnqueuedClaims();

 private:
  using Entries = std::vector<std::pair<std::string, DesktopExportDestination>>;
  // Sets `flag` of a recorded entry and saves; an entry without a destination, or whose flag is set, writes nothing.
  QCoro::Task<void> mark(std::string entryId, bool DesktopExportDestination::*flag);
  // The kept entries, read on first use; false when the file could not be read (nothing kept).
  bool ensureLoaded();
  QCoro::Task<void> save();
  void setUnreadableAside();

  std::filesystem::path file_;
  std::optional<Entries> cache_;
  std::vector<std::string> claims_;  // noted claims, not yet recorded for an entry
  bool unreadable_ = false;  // the file on disk is not ours to overwrite until it is set aside
  bool saving_ = false;
  bool pending_ = false;
  std::vector<std::shared_ptr<Completer<void>>> waiters_;  // saves waiting for the loop under way to write
};

enum class DesktopExportDeliveryOutcome { delivered, failed };

std::string nameOf(DesktopExportDeliveryOutcome outcome);

// Watches the export queue's display jobs and moves each completed render onto its recorded destination,
// once per entry and run; a failed or cancelled export's empty claim beside its destination goes.
class DesktopExportDestinationDelivery : public QObject {
  Q_OBJECT

 public:
  using DisplayJobs = std::vector<session_video::SessionVideoExportJobSnapshot>;
  using Watch = std::function<Broadcast<DisplayJobs>::Subscription(std::function<void(const DisplayJobs&)>)>;

  // The host's job behind a display entry: the queue shows its own entry ids, while a render's folder under the
  // exports is named after the host's job.
  using HostJobOf = std::function<std::optional<std::string>(const std::string& entryId)>;

  DesktopExportDestinationDelivery(Watch watch, std::shared_ptr<DesktopExportDestinationStore> store,
                                   HostJobOf hostJobOf = {}, QObject* parent = nullptr);
  ~DesktopExportDestinationDelivery() override;

  std::optional<DesktopExportDeliveryOutcome> outcomeFor(const std::string& entryId) const;
  // Completes once every delivery started so far has finished, and every failed export's given-back claim is
  // noted.
  QCoro::Task<void> whenIdle();

 signals:
  void outcome(const std::string& entryId, quorvane::desktop::DesktopExportDeliveryOutcome outcome);

 private:
  void onJobs(const DisplayJobs& jobs);
  QCoro::Task<void> deliver(std::string entryId, std::string renderedPath, std::optional<std::string> hostJobId);
  // A failed or cancelled export's claim on its chosen name goes (once per entry and run), unless one of the
  // `unfinished` exports was sent to the same file.
  QCoro::Task<void> discard(std::string entryId, std::set<std::string> unfinished);
  void report(const std::string& entryId, DesktopExportDeliveryOutcome value);
  // One delivery or note ended: the idle waiters are told once none runs.
  void finishedOne();

  std::shared_ptr<DesktopExportDestinationStore> store_;
  HostJobOf hostJobOf_;
  std::set<std::string> handled_;
  std::set<std::string> discarded_;
  std::map<std::string, DesktopExportDeliveryOutcome> outcomes_;
  int running_ = 0;
  std::vector<std::function<void()>> idleWaiters_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Broadcast<DisplayJobs>::Subscription subscription_;
};

// Moves a finished export onto `target`, replacing what stands there: a rename, or across file systems a
// flushed copy through `exportPartialOf(target)` renamed over it, then the removal of the source. A copy cut
// off before its rename leaves the source and the ".part", which the next delivery replaces. Throws
// std::filesystem::filesystem_error or std::system_error; a failed copy keeps the source. The file arrives with
// the mode a file the user saves there gets (deliveredFileMode). Blocks: run it on a worker.
void moveExportOnto(const std::filesystem::path& file, const std::filesystem::path& target);
// "<target>.part".
std::filesystem::path exportPartialOf(const std::filesystem::path& target);

// A file chosen in the save panel. `created` is true when the choice claimed the name with a new empty
// partial beside it (`exportPartialOf`, noted in the destination store), so a caller that queues nothing
// releases it again.
struct DesktopSaveChoice {
  std::filesystem::path path;
  bool created = false;
};
using DesktopSaveChooser = std::function<QCoro::Task<std::optional<DesktopSaveChoice>>(std::string suggestedName)>;
using DesktopFolderChooser = std::function<QCoro::Task<std::optional<std::filesystem::path>>()>;

// The name filter of a save panel for a MIME type ("video/mp4" → "MPEG-4 video (*.mp4)"); none for an
// unknown or catch-all type.
QStringList desktopSaveNameFilters(const QString& mimeType);
// The name filter for a file named like `fileName`: its extension's MIME type's filter, or the bare pattern
// ("*.vbo") for an extension no type claims; none without an extension.
QStringList desktopSaveNameFiltersForName(const std::string& fileName);
// Where save panels open: the user's documents folder, or the home folder when there is none.
QString desktopSavePanelFolder();
// The save panel over `parent`, in the documents folder, with the suggested name and the MIME type's filter
// (without a type, the filter of the suggested name's extension). Nothing is put under the chosen name: an
// empty partial beside it, claimed through `claims`, holds the name until a delivery puts the finished video
// there. A name whose partial stands already is taken (DesktopSaveNameTaken); one the file system cannot hold, with
// its partial's, throws FileNameTooLong.
QCoro::Task<std::optional<DesktopSaveChoice>> chooseDesktopSaveDestination(
    QPointer<QWidget> parent, std::shared_ptr<DesktopExportDestinationStore> claims, std::string suggestedName,
    QString mimeType = {}, QFileDialog::Options options = {});
// The same panel, leaving nothing at the chosen name (`created` is false): for an export that is made and
// put there whole in one run, so that a run cut off leaves no empty file under the name. A chosen name the file
// system cannot hold, with `room` bytes more (a name the export makes from it beside it), throws FileNameTooLong.
QCoro::Task<std::optional<DesktopSaveChoice>> chooseDesktopSaveFile(QPointer<QWidget> parent, std::string suggestedName,
                                                                    QString mimeType = {},
                                                                    QFileDialog::Options options = {},
                                                                    std::size_t room = 0);
// The folder picker over `parent`; none when cancelled.
QCoro::Task<std::optional<std::filesystem::path>> chooseDesktopSaveFolder(QPointer<QWidget> parent);

// Releases the claim a save choice made when nothing was queued for it (DesktopExportDestinationStore::release).
QCoro::Task<void> releaseDesktopSaveChoice(std::shared_ptr<DesktopExportDestinationStore> claims,
                                           DesktopSaveChoice choice);

// ".mp4" of "clip.mp4" and "a.b.mp4"; empty for "clip" and ".mp4".
std::string desktopFileExtensionOf(const std::string& fileName);
// The first of "<stem><ext>", "<stem> (2)<ext>" … "<stem> (99)<ext>" in `folder` at which nothing exists, nor
// its partial (a dangling link or a folder counts as taken); none when all are taken.
std::optional<std::filesystem::path> desktopUnclaimedPath(const std::filesystem::path& folder,
                                                          const std::string& fileName);
// Claims the first free numbered name through `claims` (noted, then an empty partial beside it made
// exclusively, never over anything) and gives the name's path; none when every name is taken or the folder
// refused the file.
QCoro::Task<std::optional<std::filesystem::path>> claimDesktopSaveDestinationIn(
    std::shared_ptr<DesktopExportDestinationStore> claims, std::filesystem::path folder, std::string fileName);

}  // namespace quorvane::desktop
