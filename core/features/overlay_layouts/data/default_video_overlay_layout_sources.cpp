#include "core/features/overlay_layouts/data/default_video_overlay_layout_sources.h"

#include <QFile>
#include <stdexcept>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/domain/cloud_time_readers.h"
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::overlay_layouts {

namespace {

constexpr const char* kDefaultScope = "video_layout_default";

const AppLogger& defaultLayoutLog() { return AppLog::of(kDefaultScope); }

SessionVideoLayoutDocumentPtr withDefaultId(SessionVideoLayoutDocumentPtr document) {
  if (document->id == "default") return document;
  return document->copyWith({.id = "default"});
}

std::string widgetCountLine(std::string_view lead, const SessionVideoLayoutDocument& document) {
  return std::string(lead) + std::to_string(document.widgets.size()) + ".";
}

}  // namespace

VideoLayoutAssetReader bundledVideoLayoutAssetReader() {
  return [](const std::string& path) -> std::optional<std::string> {
    QFile file(QString::fromStdString(":/" + path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return bytes.toStdString();
  };
}

QCoro::Task<SessionVideoLayoutDocumentPtr> AssetDefaultVideoOverlayLayoutSource::load() {
  const std::optional<std::string> text = reader_(assetPath_);
  const std::optional<Json> parsed = text ? parseVideoLayoutDocumentText(*text) : std::nullopt;
  if (!parsed) {
    const auto error = std::make_exception_ptr(
        std::runtime_error(text ? "The default layout asset is not JSON." : "The default layout asset is missing."));
    auto recording = AppObservability::recordNonFatal(error, StackTrace{"AssetDefaultVideoOverlayLayoutSource.load"},
                                              "default_layout_asset_load_failed", kDefaultScope, std::nullopt,
                                              LogFields{{"asset_path", assetPath_}});
    co_await std::move(recording);
    co_return builtInDefaultVideoOverlayLayout();
  }
  auto document = decodeVideoLayoutDocument(*parsed);
  if (!document) {
    defaultLayoutLog().warning("Bundled default layout asset was invalid; using built-in default.");
    co_return builtInDefaultVideoOverlayLayout();
  }
  document = withDefaultId(std::move(document));
  defaultLayoutLog().info(widgetCountLine("Loaded default layout from asset: widgets=", *document));
  co_return document;
}

std::shared_ptr<FirestoreDefaultVideoOverlayLayoutSource> FirestoreDefaultVideoOverlayLayoutSource::create(
    std::shared_ptr<cloud::CloudDocumentStore> documents, std::string document) {
  const std::string path = std::string(kCollection) + "/" + document;
  Fetch fetch = [documents, path]() -> QCoro::Task<std::optional<cloud::CloudMap>> {
    const cloud::DocumentSnapshot snapshot = co_await documents->get(path);
    if (!snapshot.exists) co_return std::nullopt;
    co_return snapshot.data;
  };
  return std::make_shared<FirestoreDefaultVideoOverlayLayoutSource>(std::move(fetch), std::move(document));
}

QCoro::Task<SessionVideoLayoutDocumentPtr> FirestoreDefaultVideoOverlayLayoutSource::loadOrNull() {
  auto fetching = settle(fetch_());
  Settled<std::optional<cloud::CloudMap>> fetched = co_await std::move(fetching);
  if (fetched.failed()) {
    co_await reportFailure(fetched.error);
    co_return SessionVideoLayoutDocumentPtr{};
  }
  std::optional<cloud::CloudMap> fields = std::move(fetched).get();
  if (!fields) {
    defaultLayoutLog().info("No remote default layout override; using bundled default.");
    co_return SessionVideoLayoutDocumentPtr{};
  }
  if (const cloud::CloudValue* stamp = fields->find("updatedAt")) {
    if (const auto instant = cloud::readFirestoreTimestamp(*stamp)) {
      fields->set("updatedAt", cloud::CloudValue(instant->millisecondsSinceEpoch()));
    }
  }
  auto document = decodeVideoLayoutDocument(cloud::cloudValueToJson(cloud::CloudValue(std::move(*fields))));
  if (!document) {
    defaultLayoutLog().warning("Remote default layout override was invalid; using bundled default.");
    co_return SessionVideoLayoutDocumentPtr{};
  }
  document = withDefaultId(std::move(document));
  defaultLayoutLog().info(widgetCountLine("Applied remote default layout override: widgets=", *document));
  co_return document;
}

QCoro::Task<void> FirestoreDefaultVideoOverlayLayoutSource::reportFailure(std::exception_ptr error) {
  // The shared cloud report adds the attestation and identity context and tells expected transient
  // failures from the rest.
  auto recording = cloud::recordCloudSyncFailure(
      error, StackTrace{"FirestoreDefaultVideoOverlayLayoutSource.loadOrNull"},
      LogFields{{"document", std::string(kCollection) + "/" + document_}}, "default_layout_remote_load_failed",
      kDefaultScope);
  auto outcome = co_await settle(std::move(recording));
  if (outcome.failed()) defaultLayoutLog().warning("The remote default layout failure could not be reported.");
}

QCoro::Task<void> RemoteDefaultVideoOverlayLayoutStartupLoader::load() {
  const bool identityAvailable = co_await identity_();
  if (!identityAvailable) {
    defaultLayoutLog().info("Skipping remote default layout overrides because no Firebase identity is available.",
                            {{"reason", "firebase_identity_unavailable"}});
    co_return;
  }
  auto tracing = PerformanceMonitor::trace("app_start_default_video_layout_remote_override",
                                           [this] { return installBoth(); });
  auto outcome = co_await settle(std::move(tracing));
  if (outcome.failed()) {
    auto recording = AppObservability::recordNonFatal(outcome.error,
                                              StackTrace{"RemoteDefaultVideoOverlayLayoutStartupLoader.load"},
                                              "default_layout_remote_override_resolution_failed", kDefaultScope);
    co_await std::move(recording);
  }
}

QCoro::Task<void> RemoteDefaultVideoOverlayLayoutStartupLoader::installBoth() {
  // Both documents are read at the same time.
  auto landscapeLoad = landscape_->loadOrNull();
  auto portraitLoad = portrait_->loadOrNull();
  SessionVideoLayoutDocumentPtr landscape = co_await std::move(landscapeLoad);
  SessionVideoLayoutDocumentPtr portrait = co_await std::move(portraitLoad);
  if (landscape) applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape, landscape);
  if (portrait) applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait, portrait);
}

QCoro::Task<bool> firstSignedInSession(std::shared_ptr<account::AuthRepository> auth) {
  if (!auth) co_return false;
  if (auth->currentSession()) co_return true;
  struct Waiting {
    Completer<bool> answer;
    QMetaObject::Connection changed;
    QMetaObject::Connection ended;
    void finish(bool signedIn) {
      QObject::disconnect(changed);
      QObject::disconnect(ended);
      answer.complete(signedIn);
    }
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->changed = QObject::connect(auth.get(), &account::AuthRepository::authStateChanged, auth.get(),
                                      [waiting](const std::optional<account::AuthSession>& session) {
                                        if (session) waiting->finish(true);
                                      });
  waiting->ended = QObject::connect(auth.get(), &account::AuthRepository::authStateChangesEnded, auth.get(),
                                    [waiting] { waiting->finish(false); });
  auto future = waiting->answer.future();
  co_return co_await future.wait();
}

QCoro::Task<void> installAssetDefaultVideoOverlayLayouts(VideoLayoutAssetReader reader) {
  AssetDefaultVideoOverlayLayoutSource landscapeSource(std::string(AssetDefaultVideoOverlayLayoutSource::kLandscapePath),
                                                       reader);
  AssetDefaultVideoOverlayLayoutSource portraitSource(std::string(AssetDefaultVideoOverlayLayoutSource::kPortraitPath),
                                                      reader);
  applyResolvedDefaultVideoOverlayLayout(co_await landscapeSource.load());
  applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait, co_await portraitSource.load());
}

}  // namespace quorvane::overlay_layouts
