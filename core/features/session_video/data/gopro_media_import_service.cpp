/*
 * Finds a GoPro attached over USB, lists its videos with their details and ranks them against
 * recorded sessions. prepareMediaAccess picks the base address, transport and dialect and keeps
 * them in members; the requests made afterwards build their URIs from these, so it has to run
 * before any listing. loadMedia wraps that setup, the listing and the release into one sequence,
 * and loadMatches and loadBatchMatches rank what it returns. Probes and optional extras such as
 * thumbnails log their failures and go on, while cancellation and a failed listing reach the
 * caller.
 */
#include "core/features/session_video/data/gopro_media_import_service.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/features/session_video/domain/imported_clip_append.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const AppLogger& goproLog() { return AppLog::of("gopro_video_import"); }

// The camera's media lists nest a few levels; an answer nested past this is refused as it is parsed.
constexpr int kMaxCameraJsonDepth = 64;

std::string hostOf(const QUrl& uri) { return uri.host().toStdString(); }

// Path and query in encoded form without the host, for log lines: a path "/a b" with p=1 becomes
// "/a%20b?p=1".
std::string displayForm(const QUrl& uri) {
  std::string text = uri.path(QUrl::FullyEncoded).toStdString();
  if (uri.hasQuery()) text += "?" + uri.query(QUrl::FullyEncoded).toStdString();
  return text;
}

}  // namespace

// Has nothing to give up and just completes; loadMedia awaits release() on the connector it was
// given.
QCoro::Task<void> GoProMediaAccessConnector::release() { co_return; }

// Kept apart from transport failures so that getWithRetries can read the status and stop on a 4xx.
GoProHttpStatusException::GoProHttpStatusException(int status, std::string path, const QUrl& uri)
    : std::runtime_error("GoPro returned HTTP " + std::to_string(status) + " for " + path + "., uri = " +
                         uri.toString().toStdString()),
      status_(status) {}

// Whole seconds are cut, not rounded: 999 gives "999 millisecond(s)", 1000 gives "1 second(s)" and
// 2500 gives "2 second(s)".
std::string formatDurationForLog(milliseconds duration) {
  const auto ms = duration.count();
  if (ms > 999) return std::to_string(ms / 1000) + " second(s)";
  return std::to_string(ms) + " millisecond(s)";
}

// activeBase_ is read from the member settings_, as the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so settings_ has to be declared
// before activeBase_.
GoProMediaImportService::GoProMediaImportService(ConnectorFactory connectorFactory,
                                                 std::shared_ptr<camera::GoProUsbCameraScanner> scanner,
                                                 std::shared_ptr<SessionVideoLinkStore> links,
                                                 std::shared_ptr<const VideoImportStorageGuard> storageGuard,
                                                 std::shared_ptr<PhoneStorageUsageProvider> storageUsage,
                                                 std::shared_ptr<GoProHttpClient> http, std::shared_ptr<Clock> clock,
                                                 Settings settings)
    : connectorFactory_(std::move(connectorFactory)),
      scanner_(std::move(scanner)),
      links_(std::move(links)),
      storageGuard_(std::move(storageGuard)),
      storageUsage_(std::move(storageUsage)),
      http_(std::move(http)),
      clock_(std::move(clock)),
      settings_(std::move(settings)),
      activeBase_(settings_.wifiBaseUri),
      writer_(std::make_unique<WorkerPool>("gopro_download_writer", 1)) {}

// Defined here, where worker_pool.h makes WorkerPool a complete type, which destroying writer_
// requires.
GoProMediaImportService::~GoProMediaImportService() = default;

// Waits on clock_ and not on a Qt timer, so the injected clock decides when the delay is over. The
// timer is a local of the coroutine and so lives until the wait ends.
QCoro::Task<void> GoProMediaImportService::waitFor(milliseconds delay) {
  Completer<void> done;
  auto timer = clock_->startTimer(delay, [done]() mutable { done.complete(); });
  auto waiting = done.future().wait();
  co_await std::move(waiting);
}

// ---- Connection -------------------------------------------------------------------------------------------

QCoro::Task<GoProMediaListProbe> GoProMediaImportService::probeGoProMediaList(QUrl base, GoProHttpDialect dialect) {
  // Sorts a camera's reaction into three results. A listing with a media array is reachable; an
  // answer of another shape is wrongApi, which lets resolveGoProHttpDialect try the older dialect;
  // any other status and every standard exception is unreachable.
  const QUrl uri = buildGoProHttpUri(base, dialect.mediaListPath);
  const std::string listPath = dialect.mediaListPath;
  goproLog().debug("Checking GoPro HTTP reachability on " + listPath + ".");
  try {
    auto asking = http_->get(uri, {}, settings_.probeLimit, settings_.probeLimit);
    auto response = co_await std::move(asking);
    if (response->status() == 200) {
      const QByteArray body = co_await readGoProBody(*response, settings_.maxListBytes, settings_.probeLimit, uri);
      const std::optional<Json> parsed =
          parseJsonText(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), kMaxCameraJsonDepth);
      // Text that does not parse becomes a null value, which fails the object test below and ends
      // as wrongApi like other foreign answers.
      const Json listing = parsed ? *parsed : Json();
      // The tests run from the outside in, so "media" is looked up only in an object that has it.
      if (listing.is_object() && listing.contains("media") && listing["media"].is_array()) {
        goproLog().debug("GoPro HTTP connection is reachable.");
        co_return GoProMediaListProbe::reachable;
      }
      goproLog().debug("GoPro HTTP responded but is not a GoPro media listing.");
      co_return GoProMediaListProbe::wrongApi;
    }
    const int status = response->status();
    // The body of a refused probe is not read, so the connection is given up at once.
    response->abort();
    goproLog().debug("GoPro HTTP reachability check returned HTTP " + std::to_string(status) + " for " + listPath + ".");
    // 404 and 501 say that a server is there but does not know this path; a 500, for example, says
    // nothing about the dialect and counts as unreachable.
    co_return (status == 404 || status == 501) ? GoProMediaListProbe::wrongApi : GoProMediaListProbe::unreachable;
  } catch (const std::exception& error) {
    goproLog().debug("GoPro HTTP connection is not reachable on " + listPath + ": " + error.what());
  }
  co_return GoProMediaListProbe::unreachable;
}

// Asks with the current dialect first and falls back to the legacy one only if allowed. An empty
// result means that neither accepted dialect gave a media listing.
QCoro::Task<std::optional<GoProHttpDialect>> GoProMediaImportService::resolveGoProHttpDialect(bool allowLegacy,
                                                                                              QUrl base) {
  auto probingOpen = probeGoProMediaList(base, GoProHttpDialect::open());
  const GoProMediaListProbe open = co_await std::move(probingOpen);
  if (open == GoProMediaListProbe::reachable) co_return GoProHttpDialect::open();
  // Only a camera that answered, but not with the current listing, may be of the older generation; one that
  // did not answer at all is not asked again.
  if (!allowLegacy || open != GoProMediaListProbe::wrongApi) co_return std::nullopt;
  auto probingLegacy = probeGoProMediaList(base, GoProHttpDialect::legacy());
  const GoProMediaListProbe legacy = co_await std::move(probingLegacy);
  if (legacy == GoProMediaListProbe::reachable) co_return GoProHttpDialect::legacy();
  co_return std::nullopt;
}

// Passes false for allowLegacy, so a camera that speaks only the legacy dialect counts as not
// reachable here. The USB paths build on this when they set the open dialect.
QCoro::Task<bool> GoProMediaImportService::isGoProHttpReachable(QUrl base) {
  auto resolving = resolveGoProHttpDialect(false, std::move(base));
  co_return (co_await std::move(resolving)).has_value();
}

// A best effort ahead of each USB probe: neither the returned status nor a failure stops the
// caller, because the reachability probe that follows is what decides.
QCoro::Task<void> GoProMediaImportService::tryEnableWiredUsbControl(QUrl candidate) {
  const QUrl uri = buildGoProHttpUri(candidate, "/gopro/camera/control/wired_usb", {{"p", "1"}});
  try {
    auto asking = http_->get(uri, {}, settings_.wiredControlLimit, settings_.wiredControlLimit);
    auto response = co_await std::move(asking);
    const int status = response->status();
    response->abort();
    goproLog().info("GoPro wired USB control enable returned HTTP " + std::to_string(status) + " for " + hostOf(candidate) +
               ".");
  } catch (const std::exception& error) {
    goproLog().info("GoPro wired USB control enable failed for " + hostOf(candidate) + "; continuing: " + error.what());
  }
}

// A quick presence check that changes neither the active base address nor the transport. Errors of
// the scanner end as false.
QCoro::Task<bool> GoProMediaImportService::isUsbCameraDetected() {
  try {
    const std::vector<QUrl> candidates = scanner_->candidateBaseUris();
    if (candidates.empty()) {
      // With no candidates left the camera is gone, so the next one to appear is probed again even
      // if it has the same address.
      rememberedCandidates_.reset();
      co_return false;
    }
    // An unchanged candidate list, in the same order, is answered from memory without any request.
    // If one address is added or the order changes, the probing starts over.
    if (rememberedCandidates_ && *rememberedCandidates_ == candidates) co_return true;
    for (const QUrl& candidate : candidates) {
      co_await tryEnableWiredUsbControl(candidate);
      if (co_await isGoProHttpReachable(candidate)) {
        // Keeps the whole list and not just the address that answered, since the comparison above
        // is made against the scanner's full result.
        rememberedCandidates_ = candidates;
        co_return true;
      }
    }
    goproLog().debug("USB candidate subnet present but no GoPro answered the detection probe (" +
                std::to_string(candidates.size()) + " candidate(s)).");
  } catch (const std::exception& error) {
    goproLog().debug(std::string("USB camera peek failed: ") + error.what());
  }
  co_return false;
}

// Tries the candidates one after another in the scanner's order and returns the first that
// answers. Cancellation is checked before each one and leaves as an exception.
QCoro::Task<std::optional<QUrl>> GoProMediaImportService::validateUsbCandidates(std::vector<QUrl> candidates,
                                                                                VideoImportCancellation isCancelled) {
  for (const QUrl& candidate : candidates) {
    throwIfVideoImportCancelled(isCancelled);
    co_await tryEnableWiredUsbControl(candidate);
    if (co_await isGoProHttpReachable(candidate)) co_return candidate;
    goproLog().debug("USB candidate " + hostOf(candidate) + " did not answer as a GoPro.");
  }
  co_return std::nullopt;
}

// Swallows the scanner's failure so that cleanup cannot replace the error detectUsbCamera is about
// to rethrow.
void GoProMediaImportService::releaseScanner() {
  try {
    scanner_->release();
  } catch (const std::exception& error) {
    goproLog().warning(std::string("USB scanner release failed: ") + error.what());
  }
}

// Returns the camera's address, or nothing if the scan fails or no candidate answers, and throws
// on cancellation. When a camera is found the scanner stays held, and releaseUsbTransportIfActive
// gives it back later; the paths that end without one after candidates were tried release it here.
QCoro::Task<std::optional<QUrl>> GoProMediaImportService::detectUsbCamera(VideoImportCancellation isCancelled,
                                                                          VideoImportProgressCallback onProgress) {
  std::vector<QUrl> candidates;
  try {
    candidates = scanner_->candidateBaseUris();
  } catch (const std::exception& error) {
    goproLog().warning(std::string("USB GoPro scan failed; falling back to Wi-Fi: ") + error.what());
    co_return std::nullopt;
  }
  if (candidates.empty()) {
    goproLog().debug("No USB GoPro candidates detected.");
    co_return std::nullopt;
  }
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::connectingUsb, 0, 0, 0, std::nullopt, VideoImportTransport::usb});
  // settle keeps a failure as a value, so the scanner can be released before the error goes on.
  // The lambda captures by reference and is a temporary, which lives until this whole co_await
  // expression is done.
  auto validating = co_await settle([&]() -> QCoro::Task<std::optional<QUrl>> {
    if (auto camera = co_await validateUsbCandidates(candidates, isCancelled)) co_return camera;
    goproLog().warning("USB candidates present but none validated; retrying once after a 2500 ms grace period (local "
                  "network permission may be pending).");
    // The grace period is waited in steps so that a cancellation is noticed between them: 2500 ms
    // in steps of 1000 ms gives waits of 1000, 1000 and 500. The step has to be above zero, or the
    // remaining time would never shrink.
    auto left = settings_.usbGracePeriod;
    while (left.count() > 0) {
      throwIfVideoImportCancelled(isCancelled);
      const auto step = std::min(left, settings_.usbGraceStep);
      co_await waitFor(step);
      left -= step;
    }
    throwIfVideoImportCancelled(isCancelled);
    co_return co_await validateUsbCandidates(candidates, isCancelled);
  }());
  if (validating.failed()) {
    releaseScanner();
    std::rethrow_exception(validating.error);
  }
  if (auto camera = std::move(validating).get()) co_return camera;
  goproLog().info("No USB candidate validated as a GoPro (" + std::to_string(candidates.size()) +
             " tried); falling back to Wi-Fi.");
  releaseScanner();
  co_return std::nullopt;
}

// Chooses where later requests go. Simulators get a connector at once and leave the active address
// untouched; for other devices USB is the only way tried, and its absence is an error instead of a
// move to Wi-Fi.
QCoro::Task<std::shared_ptr<GoProMediaAccessConnector>> GoProMediaImportService::prepareMediaAccess(
    camera::CameraDevice device, VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress) {
  if (device.isSimulator()) {
    goproLog().info("Skipping GoPro Wi-Fi setup for simulator camera " + device.name + ".");
    co_return connectorFactory_();
  }
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::detectingCamera, 0, 0, 0, std::nullopt, std::nullopt});
  goproLog().info("Camera media access requested explicitly over usb.");
  const auto camera = co_await detectUsbCamera(isCancelled, onProgress);
  if (!camera) {
    // Puts the three members back to their Wi-Fi values before throwing, so no address of an
    // earlier USB camera stays active.
    activeBase_ = settings_.wifiBaseUri;
    transport_ = VideoImportTransport::wifi;
    dialect_ = GoProHttpDialect::open();
    goproLog().warning("USB was requested explicitly but no GoPro validated over USB.");
    throw UsbCameraNotFoundException();
  }
  // The open dialect is right here because the USB validation accepts a camera only when it
  // answered in that dialect. Setting the transport to usb is what makes
  // releaseUsbTransportIfActive act afterwards.
  activeBase_ = *camera;
  transport_ = VideoImportTransport::usb;
  dialect_ = GoProHttpDialect::open();
  goproLog().info("GoPro reachable over USB at " + hostOf(*camera) + "; skipping BLE and Wi-Fi bring-up.");
  co_return connectorFactory_();
}

// Does nothing unless USB is active, so calling it twice, or after a simulator run on Wi-Fi, is
// harmless. The dialect is left as it is.
QCoro::Task<void> GoProMediaImportService::releaseUsbTransportIfActive() {
  if (transport_ != VideoImportTransport::usb) co_return;
  activeBase_ = settings_.wifiBaseUri;
  transport_ = VideoImportTransport::wifi;
  releaseScanner();
  goproLog().debug("Released USB media transport.");
}

// ---- Requests ---------------------------------------------------------------------------------------------

QCoro::Task<QByteArray> GoProMediaImportService::getWithRetries(std::string path, int maxAttempts,
                                                                std::vector<std::pair<std::string, std::string>> query,
                                                                std::set<std::string> slashPreserving,
                                                                std::int64_t maxBytes,
                                                                std::function<void(const QByteArray&)> check) {
  // The URI is built once, so all attempts go to the same camera even if activeBase_ changes
  // during a wait.
  const QUrl uri = buildGoProHttpUri(activeBase_, path, query, slashPreserving);
  const std::string display = displayForm(uri);
  std::exception_ptr last;
  // maxAttempts must be at least 1, otherwise no attempt runs and the final throw has no cause to
  // describe. With 5 there are up to five requests and four waits.
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    goproLog().trace("GET " + display + " (attempt " + std::to_string(attempt) + ").");
    // The outcome is settled into a value because C++ does not allow co_await inside a catch
    // block, and the retry delay below has to be awaited.
    auto outcome = co_await settle([&]() -> QCoro::Task<QByteArray> {
      auto asking = http_->get(uri, {}, settings_.getLimit, settings_.getLimit);
      auto response = co_await std::move(asking);
      if (response->status() != 200) {
        const int status = response->status();
        response->abort();
        throw GoProHttpStatusException(status, path, uri);
      }
      QByteArray body = co_await readGoProBody(*response, maxBytes, settings_.getLimit, uri);
      // Runs inside the attempt, so a body the check rejects counts as a failed attempt and is
      // fetched again.
      if (check) check(body);
      co_return body;
    }());
    if (!outcome.failed()) co_return std::move(outcome).get();
    last = outcome.error;
    bool refused = false;
    // Rethrown only to learn its type. A 404 marks the request as refused and ends the loop after
    // one attempt, while a 500, a timeout or a rejected body leaves it open to a retry.
    try {
      std::rethrow_exception(last);
    } catch (const GoProHttpStatusException& status) {
      refused = status.status() >= 400 && status.status() <= 499;
    } catch (...) {
    }
    // Leaves before the wait, so the last failure is reported without a further delay.
    if (refused || attempt == maxAttempts) break;
    goproLog().debug("GET " + display + " failed on attempt " + std::to_string(attempt) + ": " + causeText(last));
    co_await waitFor(settings_.getRetryDelay);
  }
  throw db::StateError("GoPro HTTP request failed for " + path + ": " + causeText(last));
}

// Parses inside the check of getWithRetries, so a truncated or malformed answer is requested
// again; the lambda leaves the parsed value in decoded, which makes a second parse unnecessary.
QCoro::Task<Json> GoProMediaImportService::getJson(std::string path, int maxAttempts,
                                                   std::vector<std::pair<std::string, std::string>> query,
                                                   std::set<std::string> slashPreserving, std::int64_t maxBytes) {
  Json decoded;
  const std::function<void(const QByteArray&)> decode = [&decoded](const QByteArray& bytes) {
    auto parsed = parseJsonText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), kMaxCameraJsonDepth);
    if (!parsed) throw std::runtime_error("The camera's answer is not JSON, or nests too deep.");
    decoded = std::move(*parsed);
  };
  // A maxBytes of zero or less selects the limit for media lists.
  auto getting = getWithRetries(path, maxAttempts, std::move(query), std::move(slashPreserving),
                                maxBytes > 0 ? maxBytes : settings_.maxListBytes, decode);
  co_await std::move(getting);
  co_return decoded;
}

// Up to five attempts and no check of the content, so an empty body is a success and is left to
// the caller to judge.
QCoro::Task<QByteArray> GoProMediaImportService::getBytes(std::string path,
                                                          std::vector<std::pair<std::string, std::string>> query,
                                                          std::set<std::string> slashPreserving, std::int64_t maxBytes) {
  auto getting = getWithRetries(std::move(path), 5, std::move(query), std::move(slashPreserving), maxBytes, {});
  co_return co_await std::move(getting);
}

// True only when the camera took the command. A dialect without such a request, a refusal and a
// transport failure all give false, and none of them throws a standard exception to the caller.
QCoro::Task<bool> GoProMediaImportService::trySetTurboTransfer(bool enable) {
  const auto request = dialect_.turboTransferRequest(enable);
  if (!request) {
    goproLog().info("Camera does not support Turbo Transfer; offloading at its normal Wi-Fi throughput.");
    co_return false;
  }
  try {
    // One attempt only: the transfer also works without this mode, so it is not worth holding up
    // for retries.
    const Json answer = co_await getJson(request->path, 1, request->queryParameters, request->slashPreservingQueryParameters,
                                         settings_.maxInfoBytes);
    if (isSuccessfulGoProCommandResponse(answer) == false) {
      throw db::StateError("Camera reported Turbo Transfer command failure (" + formatGoProCommandResponse(answer) + ").");
    }
    goproLog().info(enable ? "GoPro Turbo Transfer enabled for media offload." : "GoPro Turbo Transfer disabled for media offload.");
    co_return true;
  } catch (const std::exception& error) {
    // A failed enable costs only speed and is logged as info; a failed disable leaves the camera
    // in the mode, hence the warning.
    if (enable) {
      goproLog().info(std::string("GoPro Turbo Transfer enable failed; continuing without Turbo Transfer: ") + error.what());
    } else {
      goproLog().warning(std::string("GoPro Turbo Transfer disable failed; leaving cleanup to the camera: ") + error.what());
    }
  }
  co_return false;
}

QCoro::Task<void> GoProMediaImportService::disableTurboTransferIfActive() {
  if (!turboTransfer_) co_return;
  co_await trySetTurboTransfer(false);
  // Cleared whatever the camera answered, so a failed disable is not sent again by the next call.
  turboTransfer_ = false;
}

// ---- Listing ----------------------------------------------------------------------------------------------

QCoro::Task<std::optional<std::vector<std::uint8_t>>> GoProMediaImportService::loadMediaThumbnail(ImportMediaFile file) {
  // The dialect expects folder and name joined, as in "100GOPRO/GX010001.MP4".
  const std::string filePath = file.folder + "/" + file.name;
  const auto request = dialect_.thumbnailRequest(filePath);
  // Not every dialect has to offer thumbnails; without a request the file simply stays without
  // one.
  if (!request) co_return std::nullopt;
  goproLog().trace("Requesting GoPro media thumbnail for " + filePath + ".");
  try {
    const QByteArray bytes = co_await getBytes(request->path, request->queryParameters,
                                               request->slashPreservingQueryParameters, settings_.maxThumbnailBytes);
    // An empty picture is treated like a missing one, so callers never get a thumbnail of zero
    // bytes.
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  } catch (const std::exception& error) {
    goproLog().warning("GoPro media thumbnail failed for " + filePath + ": " + error.what());
  }
  co_return std::nullopt;
}

// Gathers the details of one file and keeps the file even if the camera gives none.
QCoro::Task<GoProLoadedMedia> GoProMediaImportService::loadMediaInfo(ImportMediaFile file) {
  const std::string filePath = file.folder + "/" + file.name;
  const GoProHttpRequest request = dialect_.mediaInfoRequest(filePath);
  goproLog().trace("Requesting GoPro media info for " + filePath + ".");
  // The enriched copy starts as the plain list entry, so when the info request fails the file goes
  // on with what the list said and without a creation time of its own.
  GoProLoadedMedia loaded{file, std::nullopt, file};
  try {
    const Json info = co_await getJson(request.path, 5, request.queryParameters, request.slashPreservingQueryParameters,
                                       settings_.maxInfoBytes);
    loaded.enriched = mergeGoProMediaInfo(file, info);
    loaded.infoCreatedAt = goProMediaInfoCreatedAt(info);
  } catch (const std::exception& error) {
    goproLog().warning("GoPro media info failed for " + filePath + ": " + error.what());
  }
  // Outside the try block because loadMediaThumbnail handles its own failures; a file whose info
  // failed still gets its thumbnail.
  loaded.enriched.thumbnailBytes = co_await loadMediaThumbnail(loaded.enriched);
  co_return loaded;
}

QCoro::Task<std::vector<ImportMediaFile>> GoProMediaImportService::listAndEnrich(VideoImportCancellation isCancelled,
                                                                                 VideoImportProgressCallback onProgress) {
  // transport_ has been set by prepareMediaAccess by now, so the progress names the connection
  // really in use.
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::loadingMedia, 0, 0, 0, std::nullopt, transport_});
  goproLog().trace("Requesting GoPro media list.");
  auto listingTask = getJson(dialect_.mediaListPath, 5, {}, {}, settings_.maxListBytes);
  const Json listing = co_await std::move(listingTask);
  const GoProMediaList list = parseGoProMediaList(listing);
  if (list.unsafeEntries > 0) {
    goproLog().warning("Skipped GoPro media entries whose names cannot be stored safely.",
                  {{"entries", list.unsafeEntries}});
  }
  goproLog().debug("Listed " + std::to_string(list.files.size()) + " GoPro media file(s).");
  std::vector<GoProLoadedMedia> loaded;
  for (const auto& file : list.files) {
    if (!isSupportedSessionVideoFilePath(file.name)) continue;
    // The files are asked about one at a time, which makes this the point where a cancellation
    // takes effect, before the next file's requests.
    throwIfVideoImportCancelled(isCancelled);
    loaded.push_back(co_await loadMediaInfo(file));
  }
  goproLog().debug("Loaded metadata for " + std::to_string(loaded.size()) + " GoPro video file(s).");
  // Needs all clips together: those without a time from their media info are placed by the list
  // time, using the clock offset that the clips with such a time reveal.
  const GoProListTimes times = goProListTimesToUtc(loaded);
  if (!times.offsetsMinutes.empty()) {
    std::string offsets;
    for (const auto minutes : times.offsetsMinutes) {
      // Signs are written out, so offsets of 120 and -300 read "+120 min, -300 min".
      offsets += (offsets.empty() ? "" : ", ") + std::string(minutes >= 0 ? "+" : "") + std::to_string(minutes) + " min";
    }
    goproLog().debug("GoPro clock offset from UTC: " + offsets + "; " + std::to_string(times.placedFromList) +
                " clip(s) placed from the media list.");
  }
  // No clip gave an offset to go by, so the list times stay in the camera's local time; the import
  // goes on and the log says so.
  if (times.someWithoutOffset) {
    goproLog().warning(std::to_string(times.placedFromList) +
                  " GoPro clip(s) had no media-info time and no clip answered to derive the camera clock offset from; "
                  "they are placed on camera-local time and may be off by its zone.");
  }
  co_return times.files;
}

// Runs the whole visit to the camera. If prepareMediaAccess throws there is nothing to undo here,
// because it has released the scanner and set no USB transport.
QCoro::Task<std::vector<ImportMediaFile>> GoProMediaImportService::loadMedia(camera::CameraDevice device,
                                                                             VideoImportCancellation isCancelled,
                                                                             VideoImportProgressCallback onProgress) {
  if (device.isSimulator()) {
    goproLog().info("Skipping GoPro media load for simulator camera " + device.name + ".");
    co_return std::vector<ImportMediaFile>{};
  }
  auto connector = co_await prepareMediaAccess(device, isCancelled, onProgress);
  // Settled so that the two releases below also run after a failed or cancelled listing; the
  // result or its error is handed out only at the end.
  auto listing = co_await settle(listAndEnrich(isCancelled, onProgress));
  // The connector is given back before the USB transport beneath it. The factory's result may be
  // null, hence the test.
  if (connector) co_await connector->release();
  co_await releaseUsbTransportIfActive();
  co_return std::move(listing).get();
}

void GoProMediaImportService::logIdentifiedByLength(const SessionRecordingSummary& session,
                                                    const std::vector<VideoImportMatch>& matches) const {
  // Counts only matches found by clip length, which are suggestions for the member to confirm;
  // with none the log stays silent.
  const auto count = std::count_if(matches.begin(), matches.end(), [](const auto& m) { return m.identifiedByLength; });
  if (count == 0) return;
  goproLog().debug(std::to_string(count) + " GoPro recording(s) suggested for session " + session.id +
              " by their length: no clip was near the session by the camera's clock. Placed at the camera-start "
              "acknowledgement, and left for the member to confirm.");
}

QCoro::Task<std::vector<VideoImportMatch>> GoProMediaImportService::loadMatches(camera::CameraDevice device,
                                                                                VideoImportProgressCallback onProgress,
                                                                                SessionRecordingSummary session) {
  goproLog().info("Loading GoPro media matches for session " + session.id + " from " + device.name + ".");
  // An empty cancellation is passed, so the caller has no way to stop this single-session load.
  auto loading = loadMedia(device, {}, onProgress);
  const auto media = co_await std::move(loading);
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::matching, 0, 0, 0, std::nullopt, std::nullopt});
  auto matches = matcher_.rankMatches(device.remoteId, media, session);
  goproLog().debug("Ranked " + std::to_string(matches.size()) + " GoPro media match(es) for session " + session.id + ".");
  logIdentifiedByLength(session, matches);
  co_return matches;
}

// Lists the camera once and ranks that one listing against each session, so the number of camera
// requests does not grow with the sessions. The result holds one set per session in the given
// order, also for sessions without a match; a cancellation discards the sets built so far.
QCoro::Task<std::vector<SessionVideoMatchSet>> GoProMediaImportService::loadBatchMatches(
    camera::CameraDevice device, VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress,
    std::vector<SessionRecordingSummary> sessions) {
  goproLog().info("Loading GoPro media for batch import of " + std::to_string(sessions.size()) + " session(s) from " +
             device.name + ".");
  const auto media = co_await loadMedia(device, isCancelled, onProgress);
  throwIfVideoImportCancelled(isCancelled);
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::matching, 0, 0, 0, std::nullopt, std::nullopt});
  std::vector<SessionVideoMatchSet> sets;
  std::int64_t withMatches = 0, alreadyLinked = 0, phoneOnly = 0;
  for (const auto& session : sessions) {
    throwIfVideoImportCancelled(isCancelled);
    std::vector<SessionVideoSegment> linked;
    // Settled per session, so one unreadable link does not end the batch; that session goes on
    // with an empty list and hasLinkedVideo false.
    auto reading = co_await settle(links_->loadSegments(session));
    if (reading.failed()) {
      goproLog().warning("Failed to read existing video link for session " + session.id +
                    " during batch match; treating as not linked: " + causeText(reading.error));
    } else {
      linked = std::move(reading).get();
    }
    auto matches = matcher_.rankMatches(device.remoteId, media, session);
    logIdentifiedByLength(session, matches);
    SessionVideoMatchSet set;
    set.session = session;
    set.matches = std::move(matches);
    set.hasLinkedVideo = !linked.empty();
    set.linkedSegments = std::move(linked);
    // The counters overlap: a session with an imported video and new candidates adds to both
    // withMatches and alreadyLinked, so the figures in the log need not sum to the number of
    // sessions.
    if (!set.matches.empty()) ++withMatches;
    // Asked after linkedSegments is filled, and before the set is moved into the result, which
    // leaves it unusable.
    const auto kind = set.linkedVideo();
    if (kind == SessionLinkedVideo::imported) ++alreadyLinked;
    if (kind == SessionLinkedVideo::phoneRecordingOnly) ++phoneOnly;
    sets.push_back(std::move(set));
  }
  goproLog().info("Ranked GoPro batch matches across " + std::to_string(sessions.size()) +
             " session(s) from a single listing of " + std::to_string(media.size()) + " media file(s): " +
             std::to_string(withMatches) + " with candidate match(es), " + std::to_string(alreadyLinked) +
             " already linked, " + std::to_string(phoneOnly) + " holding only the phone's own recording.");
  co_return sets;
}

}  // namespace quorvane::session_video
