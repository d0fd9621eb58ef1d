/*
 * Gathers what a desktop export needs behind one object: the constructor wires the preflight, the
 * save destinations, their delivery and the day-optimal helpers over the services passed in. The
 * other methods are coroutines that read stored sessions, layouts and capabilities or put a stored
 * export back in the queue. They copy the shared services they need out of `in_` before their
 * first suspension, so a resumed run works on its own copies. `retry` ties the parts together: it
 * rebuilds the request, queues it, and then has `desktopRetryDestination` settle where the
 * finished file may go.
 */
#include "desktop/features/export/desktop_video_export.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

#include <cerrno>

#include "core/features/lap_analysis/data/day_optimal_lap_preparer.h"
#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/video_export/presentation/video_export_queue_record.h"
#include "core/features/session_video/data/file_session_video_composition_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/session_video_export_service.h"
#include "core/features/session_video/data/video_export_codec_store.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/video/session_video_clip_resolver.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_choices.h"

namespace quorvane::desktop {

namespace {

}  // namespace

// The four required services are tested here once, so the rest of the class uses the queue,
// builder, service and streams without null checks. Links, layouts, codec store, session loader
// and hydrator may be null, and each use of them tests for that.
std::shared_ptr<DesktopVideoExport> DesktopVideoExport::resolve(Inputs inputs) {
  const bool configured = inputs.queue && inputs.builder && inputs.service && inputs.streams;
  // Logged ahead of the early return, so a start without video export also records which input was
  // absent.
  videoExportLog().info("Desktop video export resolved.", {{"configured", configured},
                                                      {"native_service", inputs.service != nullptr},
                                                      {"telemetry_source", inputs.streams != nullptr},
                                                      {"layouts", inputs.layouts != nullptr},
                                                      {"codec_preference", inputs.codecStore != nullptr}});
  if (!configured) return nullptr;
  // The constructor is private, which `std::make_shared` cannot reach, hence the plain `new`.
  return std::shared_ptr<DesktopVideoExport>(new DesktopVideoExport(std::move(inputs)));
}

DesktopVideoExport::DesktopVideoExport(Inputs inputs) : in_(std::move(inputs)) {
  auto links = in_.links;
  // `links` is read only before the first suspension. A lambda coroutine keeps its captures in the
  // closure, not in its own frame, so code added after the `co_await` should not rely on them.
  auto loadSegments = [links](SessionRecordingSummary session)
      -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
    if (!links) co_return std::vector<session_video::SessionVideoSegment>{};
    // The links as stored, missing files included: the preflight tells a missing file from no footage.
    auto loading = links->loadManifestSegments(std::move(session));
    co_return co_await std::move(loading);
  };
  auto fileExists = in_.fileExists ? in_.fileExists : [](std::string path) {
    return LinkedFootageFiles::fileExists(std::move(path));
  };
  // Without a clip resolver `explain` stays an empty function, and that emptiness is what the
  // preflight receives.
  DesktopVideoExportPreflight::ExplainFootage explain;
  if (auto resolver = in_.clipResolver) {
    explain = [resolver](std::vector<session_video::SessionVideoSegment> segments) {
      return resolver->explainUnavailableFootage(std::move(segments));
    };
  }
  preflight_ = std::make_unique<DesktopVideoExportPreflight>(std::move(loadSegments), std::move(fileExists),
                                                             std::move(explain));
  // Shared rather than owned alone, because the delivery and a running `retry` each hold the store
  // too.
  destinations_ = std::make_shared<DesktopExportDestinationStore>(in_.supportDirectory);
  // Names the last run claimed and never queued are given back before this run claims any.
  auto releasing = settle(destinations_->releaseUnqueuedClaims());
  // Both delivery callbacks hold the queue weakly, so a copy of them does not prolong its life.
  // Once the queue is gone the first answers with an empty subscription and the second with no job
  // id.
  std::weak_ptr<video_export::VideoExportQueueCoordinator> queue = in_.queue;
  delivery_ = std::make_unique<DesktopExportDestinationDelivery>(
      [queue](std::function<void(const DesktopExportDestinationDelivery::DisplayJobs&)> listener) {
        auto held = queue.lock();
        if (!held) return Broadcast<DesktopExportDestinationDelivery::DisplayJobs>::Subscription{};
        return held->watchDisplayJobs(std::move(listener));
      },
      destinations_,
      [queue](const std::string& entryId) -> std::optional<std::string> {
        const auto held = queue.lock();
        if (!held) return std::nullopt;
        // A linear search by entry id. The answer is empty both for an id the queue does not list
        // and for an entry that has no native job yet, so the caller cannot tell the two apart.
        for (const auto& entry : held->entries()) {
          if (entry.entryId == entryId) return entry.nativeJobId;
        }
        return std::nullopt;
      });
  dayOptimalLaps_ = std::make_shared<lap_analysis::DayOptimalLapPreparer>(in_.streams);
  // Footage planning needs the session list as well as the links; with either absent
  // `dayOptimalVideo()` stays null and callers must test it. The lap preparer above needs just the
  // streams, which `resolve` has already required.
  if (in_.loadSessions && links) {
    dayOptimalVideo_ = std::make_shared<video_export::DayOptimalVideoExportPreparer>(
        in_.loadSessions,
        [links](SessionRecordingSummary session) { return links->loadSegments(std::move(session)); }, in_.streams);
  }
  dayOptimalCache_ = std::make_shared<lap_timing::InMemoryDayOptimalLapCache>();
}

// Takes the session by value, changes its alignment fields and returns it. A missing loader, a
// failed read and an unknown id all end in the session as it came, so callers have no error to
// handle.
QCoro::Task<SessionRecordingSummary> DesktopVideoExport::withStoredAlignment(SessionRecordingSummary session) {
  const auto loadSessions = in_.loadSessions;
  if (!loadSessions) co_return session;
  auto loading = settle(loadSessions());
  auto loaded = co_await std::move(loading);
  if (loaded.failed()) {
    videoExportLog().warning("Stored session unavailable; checking the export with the page's alignment.",
                             {{"session", session.id}, {"errorType", db::errorTypeName(loaded.error)}});
    co_return session;
  }
  const auto stored = std::find_if(loaded.value->begin(), loaded.value->end(),
                                   [&](const SessionRecordingSummary& s) { return s.id == session.id; });
  if (stored == loaded.value->end()) co_return session;
  // The offset and the two ids that say which alignment and footage it belongs to are replaced
  // together; mixing a stored offset with the page's ids would describe an alignment that was
  // never saved. The page's other fields stand.
  session.videoTelemetryOffsetMs = stored->videoTelemetryOffsetMs;
  session.videoAlignmentId = stored->videoAlignmentId;
  session.videoAlignmentFootageId = stored->videoAlignmentFootageId;
  co_return session;
}

// The inner action has three results: none when the host lacks fast H.264 export, false when it
// has it but HEVC is preferred, true otherwise. None, false and a failed read all reach the caller
// as false.
QCoro::Task<bool> DesktopVideoExport::fastExportAvailable() {
  auto service = in_.service;
  auto codecStore = in_.codecStore;
  auto reading = settleAction([service, codecStore]() -> QCoro::Task<std::optional<bool>> {
    auto asking = service->videoExportCapabilities();
    const auto capabilities = co_await std::move(asking);
    if (!capabilities.supportsFastH264Export) co_return std::nullopt;
    // Without a codec store the preference stays at H.264, so a capable host still counts as fast.
    bool preferHevc = false;
    if (codecStore) {
      auto loading = codecStore->loadPreferHevc();
      preferHevc = co_await std::move(loading);
    }
    videoExportLog().debug("Fast export capability read.", {{"fast", !preferHevc}, {"prefer_hevc", preferHevc}});
    co_return !preferHevc;
  });
  auto read = co_await std::move(reading);
  if (read.failed()) {
    videoExportLog().debug("Fast export capability unavailable; no badge.", {{"error", db::errorTypeName(read.error)}});
    co_return false;
  }
  co_return read.value->value_or(false);
}

// Works in three steps that feed each other: composition, then clips, then the orientation drawn
// from both, which picks the layout. The clip read is settled and may fail quietly; the
// composition and layout reads are awaited directly, so their failures reach the caller.
QCoro::Task<DesktopExportLayoutSnapshot> DesktopVideoExport::layoutSnapshotFor(SessionRecordingSummary session) {
  // What the reads need, held by the run itself: a dialog may close, and this object go, meanwhile.
  const auto makeCompositionStore = in_.makeCompositionStore;
  const auto links = in_.links;
  const auto layouts = in_.layouts;
  DesktopExportLayoutSnapshot snapshot;
  if (makeCompositionStore) {
    // `store` is a local of the coroutine, which keeps it alive while its own load is suspended.
    auto store = makeCompositionStore();
    auto loading = store->load(session);
    snapshot.composition = co_await std::move(loading);
  }
  // Stays empty without links or after a failed read; the orientation is then judged from the
  // composition and an empty clip list.
  std::vector<session_video::SessionVideoSegment> segments;
  if (links) {
    auto loading = settle(links->loadSegments(session));
    auto loaded = co_await std::move(loading);
    if (loaded.failed()) {
      videoExportLog().warning("Could not read the session's clips to orient its export layout; using landscape.",
                          {{"session", session.id}, {"type", db::errorTypeName(loaded.error)}});
    } else {
      segments = std::move(*loaded.value);
    }
  }
  const auto orientation = desktopVideoLayoutOrientationFor(snapshot.composition, segments);
  if (layouts && layouts->repository) {
    auto resolver = layouts->makeResolver();
    auto libraryLoading = layouts->repository->loadLibrary();
    auto library = co_await std::move(libraryLoading);
    // An absent library is replaced by an empty one, because `*library` is dereferenced below.
    if (!library) library = overlay_layouts::SessionVideoLayoutLibrary::empty();
    auto resolving = resolver->resolve(library, orientation);
    const auto resolved = co_await std::move(resolving);
    auto catalogLoading = resolver->catalog();
    const auto catalog = co_await std::move(catalogLoading);
    snapshot.layout = sessionEffectiveVideoLayout(catalog ? *catalog : std::vector<overlay_layouts::BuiltInVideoOverlayLayout>{},
                                                  snapshot.composition, resolved.layout, *library);
  }
  // Without the layouts service the orientation's default layout stands in.
  if (!snapshot.layout) snapshot.layout = overlay_layouts::defaultVideoOverlayLayoutFor(orientation);
  // The orientation's enum value indexes the name table, so the enum and the table must keep the
  // same order.
  videoExportLog().debug("Resolved the layout for an export started off its session page.",
                    {{"session", session.id},
                     {"orientation", std::string(overlay_layouts::kVideoOverlayLayoutOrientationNames[
                                         static_cast<std::size_t>(orientation)])},
                     {"layout", snapshot.layout->id}});
  co_return snapshot;
}

// An empty result means there is no layouts service or repository. The resolver is asked for
// landscape whatever the day's clips look like.
QCoro::Task<std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>> DesktopVideoExport::layoutChoices() {
  const auto layouts = in_.layouts;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> choices;
  if (!layouts || !layouts->repository) co_return choices;
  auto resolver = layouts->makeResolver();
  auto libraryLoading = layouts->repository->loadLibrary();
  auto library = co_await std::move(libraryLoading);
  if (!library) library = overlay_layouts::SessionVideoLayoutLibrary::empty();
  auto resolving = resolver->resolve(library, overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  const auto resolved = co_await std::move(resolving);
  auto catalogLoading = resolver->catalog();
  const auto catalog = co_await std::move(catalogLoading);
  const auto [builtIns, presets] = sessionVideoLayoutChoices(
      catalog ? *catalog : std::vector<overlay_layouts::BuiltInVideoOverlayLayout>{}, resolved.layout, *library);
  // Replaces in place rather than appending a duplicate: with A listed first, then B and a second
  // document A2 under A's id, the list ends as A2, B. The position comes from the first sighting,
  // the content from the last.
  const auto add = [&choices](const overlay_layouts::SessionVideoLayoutDocumentPtr& layout) {
    if (!layout) return;
    for (auto& listed : choices) {
      if (listed->id == layout->id) {
        listed = layout;  // the later document, in the earlier one's place
        return;
      }
    }
    choices.push_back(layout);
  };
  // The order of these calls is the order of the picker: the resolved layout takes the first
  // place, and presets, added last, win over a built-in with the same id.
  add(resolved.layout);
  for (const auto& layout : builtIns) add(layout);
  for (const auto& layout : presets) add(layout);
  co_return choices;
}

// Tries the chosen name first and falls through to a claimed name in the same folder. With `a.mp4`
// absent and an empty, still standing `a.mp4.part`, the result is `a.mp4` without a new claim;
// with a non-empty `a.mp4`, both shortcuts are skipped and the last call picks the name.
QCoro::Task<std::optional<std::filesystem::path>> desktopRetryDestination(
    std::shared_ptr<DesktopExportDestinationStore> claims, std::filesystem::path chosen) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Refuses a relative path, a path ending in a separator (its filename is empty) and a folder
  // that does not exist. The `error_code` overload makes an unreadable folder count as no
  // directory instead of throwing.
  if (!chosen.is_absolute() || chosen.filename().empty() || !fs::is_directory(chosen.parent_path(), error)) {
    co_return std::nullopt;
  }
  // lstat: a link at the path, dangling or not, is never followed.
  const auto emptyFile = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
  };
  // Only ENOENT counts as nothing there. A path that cannot be examined, say for lack of
  // permission, is treated as occupied; `errno` is read right after the failed call, before
  // anything can change it.
  const auto nothingAt = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
  };
  const fs::path partial = exportPartialOf(chosen);
  const bool nothingAtName = nothingAt(chosen);
  if (nothingAtName || emptyFile(chosen)) {
    // The first save's empty claim beside the name keeps it, while the store knows that claim as an export's
    // that has not given it back: an empty "<name>.part" of anyone else's is no claim of ours.
    if (emptyFile(partial)) {
      auto standing = claims->claimStands(chosen);
      if (co_await std::move(standing)) co_return chosen;
    }
    // An empty file under the name (the driver's, chosen to be replaced, or the one earlier versions left) is
    // replaced by the retry's video, under a claim of the retry's own.
    if (!nothingAtName && nothingAt(partial)) {
      // A failed claim is not an error here: control falls through to the claim by name below.
      auto claiming = settle(claims->claim(chosen));
      if (!(co_await std::move(claiming)).failed()) co_return chosen;
    }
  }
  auto claiming = claimDesktopSaveDestinationIn(std::move(claims), chosen.parent_path(), chosen.filename().string());
  co_return co_await std::move(claiming);
}

// Order matters: rebuild the request, note the unfinished entries, enqueue, and then settle the
// destination. The record is keyed by the entry id, and an export the queue refuses claims no file
// name.
QCoro::Task<std::optional<std::string>> DesktopVideoExport::retry(video_export::VideoExportRequestDescriptor descriptor,
                                                                   std::optional<std::string> destination) {
  const auto hydrator = in_.hydrator;
  const auto queue = in_.queue;
  const auto destinations = destinations_;
  // Copied out first, since the descriptor is moved into the hydrator and the log lines below
  // still need the id.
  const std::string sessionId = descriptor.sessionId;
  std::optional<video_export::VideoExportPrepareRequest> request;
  if (hydrator) {
    // The stored descriptor is rebuilt from the library as it stands now, as a fresh request is built.
    auto hydrating = settle(hydrator->hydrate(std::move(descriptor)));
    auto hydrated = co_await std::move(hydrating);
    if (!hydrated.failed()) request = std::move(*hydrated.value);
  }
  if (!request) {
    videoExportLog().warning("Retry could not rebuild the export.", {{"session", sessionId}});
    co_return std::nullopt;
  }
  // Taken before the enqueue, because afterwards a new entry could be active too. With e1 active,
  // getting e1 back means the retry joined it, while e2 is new work. Nothing suspends between this
  // loop and the enqueue, so the set cannot go stale.
  std::set<std::string> unfinished;
  for (const auto& entry : queue->entries()) {
    if (entry.isActive()) unfinished.insert(entry.entryId);
  }
  const std::string entryId = queue->enqueue(std::move(*request));
  if (entryId.empty()) co_return std::nullopt;
  const bool joined = unfinished.contains(entryId);
  // A joined entry keeps whatever destination it already has; recording the retry's path would
  // redirect an export that is under way.
  if (destination && !joined) {
    auto choosing = desktopRetryDestination(destinations, *destination);
    // Without a usable target the entry stays queued, and just the record of a destination is left
    // out.
    if (const auto target = co_await std::move(choosing)) {
      auto recording = destinations->record(entryId, target->string());
      co_await std::move(recording);
    } else {
      videoExportLog().warning("Retried export keeps no destination: the chosen file's folder is gone or refused it.",
                               {{"entry", entryId}, {"session", sessionId}});
    }
  }
  videoExportLog().info("Export retried.", {{"entry", entryId},
                                            {"session", sessionId},
                                            {"joined_existing", joined},
                                            {"has_destination", destination.has_value()}});
  std::optional<std::string> queued = entryId;
  co_return queued;
}

// A failure is reported as non-fatal and answered with false, the same answer as when the host
// says it could not show the file. The report's task is not awaited, so the caller does not wait
// for it.
QCoro::Task<bool> DesktopVideoExport::revealInFileManager(std::string path) {
  auto service = in_.service;
  auto revealing = settle(service->openSavedExport(std::nullopt, path));
  auto revealed = co_await std::move(revealing);
  if (revealed.failed()) {
    auto reporting = AppObservability::recordNonFatal(revealed.error, StackTrace{}, "reveal_delivered_export_failed",
                                                      "desktop.video_export");
    co_return false;
  }
  co_return *revealed.value;
}

}  // namespace quorvane::desktop
