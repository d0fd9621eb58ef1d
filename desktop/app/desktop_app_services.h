#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/features/account/data/auth_repository.h"
#include "core/features/account/data/desktop_link_client.h"
#include "core/features/agent_access/presentation/agent_access.h"
#include "core/features/media_import/data/media_import_defaults_repository.h"
#include "core/features/overlay_layouts/data/default_video_overlay_layout_sources.h"
#include "core/features/overlay_layouts/data/video_overlay_layouts.h"
#include "core/features/bug_report/data/bug_report_repository.h"
#include "core/features/video_sync/data/video_audio_extractor.h"
#include "core/features/video_sync/data/video_auto_sync_resolver.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "core/features/video_export/presentation/default_video_export_preparer.h"
#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/features/session_audio/presentation/session_audio_match_importer.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/domain/session_audio_decoder.h"
#include "core/features/session_import/data/imported_session_sink.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/features/settings/data/shared_preferences_settings_repository.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/tracks/data/track_catalog_cache_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/chase_map/chase_map_preview_layer.h"
#include "desktop/features/chase_map/desktop_chase_map.h"
#include "desktop/features/diagnostics/error_report_consent.h"
#include "desktop/features/video/desktop_exit_guard.h"
#include "desktop/features/video/session_video_clip_resolver.h"
#include "desktop/platform/desktop_app_version.h"
#include "desktop/platform/desktop_cloud.h"
#include "desktop/platform/desktop_track_catalog_refresh.h"
#include "core/features/tracks/data/cloud_custom_tracks.h"
#include "desktop/platform/desktop_composition_root.h"
#include "desktop/platform/desktop_update_track_store.h"
#include "desktop/platform/desktop_updater.h"
#include "desktop/platform/error_reporting_client.h"
#include "desktop/platform/sentry_diagnostic_forwarder.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/session_cards/session_day_track_outline_loader.h"
#include "desktop/features/session_library/desktop_session_library_actions.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/platform/desktop_session_stores.h"
#include "core/features/session_video/data/file_session_video_composition_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/gopro_media_import_service.h"
#include "desktop/features/background_tasks/background_task_centre_root.h"
#include "desktop/features/export/desktop_session_data_export.h"
#include "desktop/features/export/desktop_video_export.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_video_poster_frames.h"
#include "core/features/session_video/data/usb_volume_storage.h"
#include "core/features/session_video/data/mapbox_chase_pre_pass.h"
#include "core/features/session_video/data/session_video_export_service.h"
#include "core/features/session_video/data/manual_video_import_service.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/data/video_metadata_probe.h"
#include "core/features/session_video/data/video_export_codec_store.h"
#include "core/features/session_video/data/camera_clock_ledger_store.h"
#include "desktop/features/session_video/imported_video_auto_sync_queue.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/platform/desktop_display_units.h"
#include "desktop/shell/desktop_shell_layout_store.h"

namespace quorvane::video_export {
class VideoExportQueueCoordinator;
class VideoExportRequestHydrator;
class VideoExportJobActions;
}  // namespace quorvane::video_export
namespace quorvane::background_tasks {
class BackgroundTasksViewModel;
}  // namespace quorvane::background_tasks

namespace quorvane::desktop {

struct DesktopCommunity;

// Every long-lived service of the application, created once by the start-up
// sequence in its fixed order and handed down from here; nothing else
// constructs them. A service the run lacks stays null.
struct DesktopAppServices {
  std::filesystem::path storageRoot;
  std::shared_ptr<PreferencesStore> preferences;
  std::unique_ptr<settings::SharedPreferencesSettingsRepository> settings;
  settings::AppLanguagePreference languagePreference = settings::AppLanguagePreference::system;
  // Stores a new language preference; throws std::runtime_error when the
  // preferences store refused the write.
  std::function<void(settings::AppLanguagePreference)> saveLanguagePreference;
  // The user's answer on error reports, loaded right after the diagnostic log; the root view asks while unasked.
  std::shared_ptr<ErrorReportConsent> errorReportConsent;
  // The error-reporting client (outbox diagnostics/error_reports/) and the forwarder of logged records to it.
  std::shared_ptr<ErrorReportingClient> errorReporting;
  std::unique_ptr<SentryDiagnosticForwarder> diagnosticForwarder;
  std::unique_ptr<DesktopExitGuard> exitGuard;
  std::unique_ptr<DesktopShellLayoutStore> shellLayoutStore;
  // The media-import defaults the settings page edits; kept on this device until the account sync exists.
  std::shared_ptr<media_import::MediaImportDefaultsRepository> mediaImportDefaults;
  std::unique_ptr<DesktopUpdateTrackStore> updateTrackStore;
  std::unique_ptr<DesktopUpdater> updater;  // null when the build has no update feed
  // The catalogue cache ("track_catalog/") that the shared catalogue loader reads, and the process's
  // registry of catalogue tracks, filled behind the first frame.
  std::shared_ptr<TrackCatalogCacheStore> trackCatalogCache;
  std::shared_ptr<RuntimeTrackCatalog> trackCatalog;
  // Downloads newer catalogues into that cache behind the first frame and on every return to the
  // foreground; null when the build has no catalogue source.
  std::unique_ptr<DesktopTrackCatalogRefresh> trackCatalogRefresh;
  // The signed-in account's custom tracks (read only); null without the cloud.
  std::shared_ptr<CloudCustomTracks> customTracks;
  // What an import matches recordings against: the shared catalogue's tracks, then the custom ones.
  std::function<QCoro::Task<std::vector<TestTrackPtr>>()> importTracksLoader;
  // The one audio decoder of session audio (import, mixes, sync windows, levels): the host's
  // quorvane/video_audio channel.
  std::shared_ptr<session_audio::SessionAudioDecoder> sessionAudioDecoder;
  // The one owner of session audio storage over the data folder, following the signed-in account: imports,
  // relinks and the recording library go through its repositories, exports capture and mix through it.
  std::shared_ptr<session_audio::SessionAudioRuntime> sessionAudioRuntime;
  // Automatic sync of camera footage: clip audio from the host's quorvane/video_audio ("extractAudioWindow"),
  // decoded once per stretch of a run and shared by the chirp and engine-sound searches, and the one resolver
  // (chirp slates, GoPro GPS, engine sound) over it.
  std::shared_ptr<video_sync::VideoAudioExtractor> clipAudioExtractor;
  std::shared_ptr<video_sync::VideoAutoSyncResolver> videoAutoSyncResolver;
  // Makes the audio controller of an opened session over the runtime (its audio tracks, imports, alignment,
  // balance and preview); the caller gives the session and its sample and segment loaders. Empty without the
  // runtime.
  std::function<std::unique_ptr<session_audio::SessionAudioController>(session_audio::SessionAudioControllerInputs)>
      makeSessionAudioController;
  // Adds the recordings a folder media import matched to a session, without a page; null without the folder
  // import, the link store or the runtime.
  std::shared_ptr<session_audio::FolderSessionAudioMatchImporter> sessionAudioMatchImporter;
  // The one export service of the run ("quorvane/video_export", outputs under "exports/"), and the member's
  // H.265 wish that the settings page edits.
  std::shared_ptr<session_video::SessionVideoExportService> videoExportService;
  std::shared_ptr<session_video::VideoExportCodecStore> videoExportCodecStore;
  // Where exports' pre-rendered chase-map frames live ("mapbox_chase/" here while an export may read them,
  // the private cache folder afterwards), and the preparation step that renders or reuses them with the
  // chase map's pre-renderer. The chase map also makes the live layers of overlay previews.
  std::shared_ptr<DesktopChaseMap> chaseMap;
  // What an overlay preview is given to draw its chase-map widgets as live maps over `chaseMap`.
  video_overlay::ChaseMapLayerBuilder chaseMapLayerBuilder;
  std::shared_ptr<session_video::ChaseFrameStore> chaseFrameStore;
  std::shared_ptr<session_video::MapboxChasePrePass> chasePrePass;
  // What the export dialogs build their prepare requests with (chase maps only with a chase-frame
  // pre-renderer, frozen audio through the audio runtime), and the preparer of every queued export: timeline,
  // chase frames, codec and audio mix.
  std::shared_ptr<video_export::VideoExportRequestBuilder> videoExportRequestBuilder;
  std::shared_ptr<video_export::VideoExportPreparer> videoExportPreparer;
  // The one export queue of the run (restored from "video_export_queue.json" at start-up; the export dialogs
  // enqueue into it) and the actions the background-tasks page takes on its display jobs. Null without the
  // export service.
  // Rebuilds a stored export from the library; the queue and the export retry share it.
  std::shared_ptr<video_export::VideoExportRequestHydrator> videoExportHydrator;
  std::shared_ptr<video_export::VideoExportQueueCoordinator> videoExportQueue;
  std::shared_ptr<video_export::VideoExportJobActions> videoExportJobActions;
  // The export jobs the background task centre lists, following the queue from start-up on, with its cancel,
  // pause-all and resume-all; null without the queue.
  std::shared_ptr<background_tasks::BackgroundTasksViewModel> backgroundTasks;
  // The export dialogs' way in: the queue, preflight, save destinations and their delivery (none without the
  // queue or the library's playback data), and the session data exports (none without the playback data).
  std::shared_ptr<DesktopVideoExport> videoExport;
  std::shared_ptr<DesktopSessionDataExport> sessionDataExport;
  // The background task centre (imports, exports, automatic syncs and their 30-day history), its system
  // notifications and the root view's hooks on it (the question before quitting while work runs).
  std::shared_ptr<background_tasks::DesktopBackgroundTasks> taskCentre;
  std::shared_ptr<background_tasks::BackgroundTaskNotifier> taskNotifier;
  std::unique_ptr<background_tasks::BackgroundTaskCentreRoot> taskCentreRoot;
  // A day's optimal lap as a video: the filmed passes, their sessions and whether the footage can cut it.
  std::shared_ptr<video_export::DayOptimalVideoExportPreparer> dayOptimalVideoExportPreparer;
  // The one session store every screen reads sessions from; it opens the stores below and closes them at
  // quit (the exit guard's store release).
  std::shared_ptr<ZizadArivaSessionLibrary> sessionLibrary;
  // Agent access over the library (its switch, port and token, and the loopback server an agent reads the
  // sessions through); null where the library has no restoring playback data source. Stopped at quit.
  std::shared_ptr<agent_access::AgentAccess> agentAccess;
  // The community's repositories and services, made once when the backend started (the account's unit
  // preferences exist); null otherwise, and the community page then says community is not available.
  std::shared_ptr<DesktopCommunity> community;
  // The session catalogue (sessions.db) and the stream store (the session folders), both over storageRoot,
  // as the library opened them.
  DesktopSessionStores sessionStores;
  // The one store of the sessions' linked footage and managed video copies, over the library's video
  // operation gate and clean-up guard (so link edits, copies and deletions of a session exclude each other).
  std::shared_ptr<session_video::SessionVideoLinkStore> videoLinkStore;
  // The sessions' footage as clips playable on this computer, over the link store; null without it.
  std::shared_ptr<LinkStoreSessionVideoClipResolver> videoClipResolver;
  // The one reader of clip facts (length, frame, start) from MP4 and MOV movie boxes.
  std::shared_ptr<const session_video::VideoMetadataProbe> videoMetadataProbe;
  // The free-space check of every footage copy (the host's "storageInfo" on quorvane/runtime).
  std::shared_ptr<const session_video::VideoImportStorageGuard> videoImportStorageGuard;
  // A picked-file import for one job of the session page's "Add media"; null without the video link store.
  std::function<std::unique_ptr<session_video::ManualVideoImportService>()> makeManualVideoImport;
  // The folders and drives footage is imported from (the folder the user picked is remembered).
  std::shared_ptr<session_video::UsbVolumeStorage> folderVolumeStorage;
  // The same storage with its folder grants and the search for moved footage; null without the link store.
  std::shared_ptr<desktop::DesktopFolderVolumeStorage> folderGrants;
  // The one footage import queue of the run: every footage job waits here and runs one at a time.
  std::shared_ptr<desktop::DesktopFootageImportCoordinator> footageImports;
  // Poster frames of camera clips for the import review, decoded by the host.
  std::shared_ptr<desktop::DesktopVideoPosterFrames> posterFrames;
  // The folder, card and drive import the footage-import coordinator starts from, and a fresh one for each
  // folder scan (over the same volume storage and link store, with a probe of its own); null without the
  // video link store.
  std::shared_ptr<session_video::FolderMediaImportService> folderMediaImport;
  // The wired GoPro import; the footage-import dialogs poll its camera while they are open.
  std::shared_ptr<session_video::GoProMediaImportService> goProMediaImport;
  std::function<std::unique_ptr<session_video::FolderMediaImportService>()> makeFolderMediaImport;
  // A new composition store, with a gate of its own, for each user of session compositions.
  std::function<std::shared_ptr<session_video::SessionVideoCompositionStore>()> makeVideoCompositionStore;
  // Makes the video view model of an opened session (its footage, composition and sync offsets); empty
  // without the library's playback data source or the link store.
  SessionVideoViewModelFactory sessionVideoViewModelFactory;
  // Synchronises footage imported for a session whose page is closed (over the factory above).
  std::shared_ptr<ImportedVideoAutoSyncQueue> importedVideoAutoSyncQueue;
  // The camera clock notices' ledger in the preferences; each session page's notice controller reads it.
  std::shared_ptr<session_video::CameraClockLedgerStore> cameraClockLedgerStore;
  // The day screens' track outline loads, over the library's playback data source; none without one. The
  // sessions page keeps one load per day and hands its future to the day screens.
  std::shared_ptr<PlaybackSessionDayTrackOutlineLoader> dayTrackOutlineLoader;
  // Where accepted imports are written: the session stores above, as sessions authored on this installation.
  std::shared_ptr<session_import::ImportedSessionSink> importedSessionSink;
  // The one import batch of the run, writing through the sink above; the import page drives it.
  std::shared_ptr<session_import::SessionImportController> sessionImport;
  // The lap analysis: a view model for each opened lap over the library's playback data source, and where
  // comparison laps may come from. Both are absent without that data source (no backend).
  LapAnalysisViewModelFactory lapAnalysisViewModelFactory;
  std::optional<AddComparisonLapSources> comparisonLapSources;
  // The session actions the sessions page offers: import, deletion and note editing through the library.
  DesktopSessionLibraryActions sessionLibraryActions;
  DesktopCapabilities capabilities;
  DesktopCloud cloud;
  // Who is signed in, chosen once at start-up: the repository over the cloud's auth client, or the
  // unavailable stand-in when the cloud could not start (the application then runs signed out). The
  // three point at one object; the provisioner is null with the stand-in.
  std::shared_ptr<account::AuthRepository> authRepository;
  std::shared_ptr<account::CustomTokenAuthenticator> customTokenAuthenticator;
  std::shared_ptr<account::AnonymousSessionProvisioner> anonymousSessions;
  // The device link's backend calls, made signed out; null with the stand-in repository.
  std::shared_ptr<account::DesktopLinkClient> desktopLinkClient;
  // Bug reports go through the backend's intake; null when the backend did not start, and then the
  // shell offers no bug reports. The feedback sink hands each report's copy to the error-reporting client.
  std::shared_ptr<bug_report::BugReportRepository> bugReportRepository;
  std::shared_ptr<bug_report::BugReportFeedbackSink> bugReportFeedbackSink;
  // The overlay layouts every session page, export and the layouts page read: the user's library (kept on
  // this machine) and the built-in catalogue; each reader makes its own resolver from it.
  std::shared_ptr<overlay_layouts::VideoOverlayLayouts> videoOverlayLayouts;
  // Installs the defaults published in the cloud once somebody signs in; null without the cloud.
  std::shared_ptr<overlay_layouts::RemoteDefaultVideoOverlayLayoutStartupLoader> remoteDefaultLayouts;
  DesktopDisplayUnits displayUnits;
  DesktopAppVersion appVersion;
};

}  // namespace quorvane::desktop
