/*
 * Keeps error events as files until a transport has taken them. write() stores an event and trims
 * the folder to its capacity; deliver() runs passes that read the files back, hand their bytes to
 * the current transport and delete what arrived. The folder itself is the queue, so events left by
 * an earlier run are picked up too, and the file names carry the order. A transport reports
 * failure by throwing, which ends the pass and leaves the file in place.
 */
#include "desktop/platform/error_report_outbox.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/platform/desktop_update_feed.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

// 1 MiB, checked before reading so that an oversized file is never loaded into memory; a file of
// exactly 1,048,576 bytes still passes.
constexpr std::uintmax_t kMaxEventFileBytes = 1 << 20;
// Events nest a few levels (contexts, breadcrumb data); a file nested past this is no event.
constexpr int kMaxEventJsonDepth = 64;
constexpr int kPostTimeoutMs = 30'000;
// A bug report's feedback: the user sent it, so a refusal of error reports leaves it waiting.
constexpr std::string_view kFeedbackSuffix = ".feedback.json";

const AppLogger& outboxLog() { return AppLog::of("diagnostics"); }

// Zero-padded time first, so that names sort oldest first.
std::string fileNameOf(const ErrorReportEvent& event) {
  char time[32];
  // A time of 1500 becomes "00000000000000001500"; unpadded, "900" would sort after "1500".
  // Negative times become 0, since a minus sign would upset the order. The largest 64-bit value
  // has 19 digits, so 20 are enough.
  std::snprintf(time, sizeof time, "%020lld", static_cast<long long>(std::max<std::int64_t>(0, event.timeUs)));
  return std::string(time) + "_" + event.eventId + std::string(event.feedback ? kFeedbackSuffix : ".json");
}

bool isFeedbackFile(const fs::path& file) { return file.filename().string().ends_with(kFeedbackSuffix); }

// Feedback files count as well, because the extension of "x.feedback.json" is ".json".
bool isEventFile(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && entry.path().extension() == ".json";
}

void removeQuietly(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

// The event id of a readable event file; none for anything else.
std::optional<std::string> readEventId(const fs::path& file, QByteArray& body) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size > kMaxEventFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  const std::optional<Json> json = parseJsonText(text, kMaxEventJsonDepth);
  if (!json) return std::nullopt;
  const std::string* id = jsonText(jsonMemberOrNull(*json, "event_id"));
  // The id becomes part of an object key, so anything but 32 hexadecimal digits, such as a slash,
  // is refused.
  if (id == nullptr || id->size() != 32 ||
      !std::all_of(id->begin(), id->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  // The file's own bytes are sent, not a new rendering of the parsed JSON. The body is set just
  // when an id is returned.
  body = QByteArray::fromStdString(text);
  return *id;
}

}  // namespace

ObjectStorageErrorReportTransport::ObjectStorageErrorReportTransport(std::shared_ptr<cloud::CloudObjectStorage> objects,
                                                                     std::function<std::string()> installationId)
    : objects_(std::move(objects)), resolveInstallationId_(std::move(installationId)) {}

QCoro::Task<void> ObjectStorageErrorReportTransport::send(std::string eventId, QByteArray body) {
  // Kept after the first send; an empty answer is not remembered, so the next send asks again.
  if (installationId_.empty()) installationId_ = resolveInstallationId_();
  std::vector<std::uint8_t> bytes(body.begin(), body.end());
  co_await objects_->put("error_reports/" + installationId_ + "/" + eventId + ".json", std::move(bytes),
                         "application/json", {});
}

HttpsErrorReportTransport::HttpsErrorReportTransport(const std::string& endpoint) {
  const QUrl url(QString::fromStdString(endpoint), QUrl::StrictMode);
  // A path of "/42" gives the project "42" and the store path "/api/42/store/". An empty path or
  // "/42/" is not a number and makes the constructor throw.
  const QString project = url.path().mid(1);
  bool numeric = false;
  project.toLongLong(&numeric);
  storeUrl_.setScheme(url.scheme());
  storeUrl_.setHost(url.host());
  storeUrl_.setPort(url.port());
  storeUrl_.setPath(QStringLiteral("/api/%1/store/").arg(project));
  if (!url.isValid() || url.userName().isEmpty() || !numeric || !isAllowedUpdateAddress(storeUrl_)) {
    throw std::invalid_argument("the error report endpoint is not an https address with a key and a project");
  }
  authHeader_ = "Sentry sentry_version=7, sentry_client=quorvane, sentry_key=" + url.userName().toUtf8();
}

HttpsErrorReportTransport::~HttpsErrorReportTransport() = default;

QCoro::Task<void> HttpsErrorReportTransport::send(std::string eventId, QByteArray body) {
  // Created at the first send, so the manager belongs to the thread that sends.
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(storeUrl_);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("X-Sentry-Auth", authHeader_);
  request.setTransferTimeout(kPostTimeoutMs);
  // No redirects: the report goes to the configured host or nowhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The coroutine may resume inside the reply's own finished signal, so the reply is released with
  // deleteLater() and not deleted on the spot. This also covers the throw below.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network_->post(request, body),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
  QNetworkReply* raw = reply.get();
  // A reply that has already finished won't signal again, and waiting for it would never end.
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An unfollowed redirect such as 302 is no network error, so the status range has to catch it.
  // Without any HTTP answer the status reads as 0 and fails too.
  if (raw->error() != QNetworkReply::NoError || status < 200 || status > 299) {
    throw std::runtime_error("the error report service answered " + std::to_string(status) + " for " + eventId);
  }
}

// At least 1, because with 0 write() would delete the event it had just stored.
ErrorReportOutbox::ErrorReportOutbox(fs::path folder, std::size_t capacity)
    : folder_(std::move(folder)), capacity_(std::max<std::size_t>(1, capacity)) {}

ErrorReportOutbox::~ErrorReportOutbox() = default;

bool ErrorReportOutbox::write(const ErrorReportEvent& event) {
  try {
    createPrivateFolders(folder_);
    // The replace handler swaps invalid UTF-8 for the replacement character; the default one would
    // throw and the event would be lost.
    writeStringAtomically(folder_ / fileNameOf(event), errorReportEventJson(event).dump(-1, ' ', false, Json::error_handler_t::replace));
  } catch (const std::exception&) {
    outboxLog().warning("Could not keep an error report for sending.");
    return false;
  }
  // Trimming counts the new file: with a capacity of 200 and 201 waiting, the first and oldest
  // goes. Feedback files count and can be trimmed like the rest.
  auto waiting = pending();
  if (waiting.size() > capacity_) {
    const auto surplus = waiting.size() - capacity_;
    for (std::size_t i = 0; i < surplus; ++i) removeQuietly(waiting[i]);
  }
  return true;
}

std::vector<fs::path> ErrorReportOutbox::pending() const {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code form, a missing folder gives an empty list instead of an exception, and a
  // failure midway keeps the files found so far.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    if (isEventFile(*it)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void ErrorReportOutbox::clear() {
  for (const auto& file : pending()) {
    if (!isFeedbackFile(file)) removeQuietly(file);
  }
}

void ErrorReportOutbox::setTransport(std::shared_ptr<ErrorReportTransport> transport) {
  transport_ = std::move(transport);
}

QCoro::Task<void> ErrorReportOutbox::deliver() {
  // A delivery nobody awaits keeps a shared outbox alive until it ends.
  const auto keepAlive = weak_from_this().lock();
  // Set before the check for a running delivery, so a caller that joins leaves a request for one
  // more pass. The joining caller returns after the running pass; the first caller's loop does the
  // extra one.
  again_ = true;
  if (delivery_.isRunning()) {
    co_await delivery_.run([this] { return deliverPass(); });
    co_return;
  }
  while (again_) {
    // Cleared before the pass; clearing it afterwards would lose a request made while the pass was
    // running.
    again_ = false;
    co_await delivery_.run([this] { return deliverPass(); });
  }
}

QCoro::Task<bool> ErrorReportOutbox::deliverPass() {
  // Its own reference keeps the transport alive if setTransport() replaces it during a send; the
  // new one serves from the next pass.
  auto transport = transport_;
  if (!transport) co_return false;
  // The list is taken once, so events written during the pass are left to the next. A listed file
  // may vanish during a send, through clear() or trimming; it then reads as no event and removing
  // it again does no harm.
  for (const auto& file : pending()) {
    QByteArray body;
    const auto eventId = readEventId(file, body);
    if (!eventId) {
      removeQuietly(file);
      continue;
    }
    // settle() turns a throwing send into an outcome, so a failure doesn't reach whoever awaits
    // deliver().
    auto sending = settle(transport->send(*eventId, body));
    auto outcome = co_await std::move(sending);
    if (outcome.failed()) {
      // The count includes the event that failed: if the third of five fails, three are waiting.
      outboxLog().info("Error reports wait for the next delivery.", {{"waiting", pending().size()}});
      co_return false;
    }
    // Deleted after the send has succeeded; if the process ends in between, the event is sent
    // again under the same id.
    removeQuietly(file);
  }
  co_return true;
}

}  // namespace quorvane::desktop
