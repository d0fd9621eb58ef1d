/*
 * Builds error-report events and hands them to the outbox. Each capture starts from newEvent,
 * which copies the client's tags, user and breadcrumbs, then adds its own payload and ends in
 * submit, which applies the send test, the hook and the scrubbing. A transaction takes the same
 * path when it finishes, through a reference to its client, so the client must outlive it. An
 * event that is not written is answered with the fixed dropped id. The shared state has no lock,
 * so calls must stay on one thread.
 */
#include "desktop/platform/error_reporting_client.h"

#include <QGuiApplication>
#include <QObject>
#include <QRandomGenerator>

#include "core/platform/database/error_text.h"
#include "core/platform/time/clock.h"
#include "desktop/platform/error_report_outbox.h"

namespace quorvane::desktop {
namespace {

constexpr std::size_t kTagValueLength = 200;

std::string cutTag(std::string value) {
  if (value.size() > kTagValueLength) value.resize(kTagValueLength);
  return value;
}

std::int64_t nowUs() { return Clock::current().nowMicros(); }

}  // namespace

std::string_view applicationStateName(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationSuspended:
      return "suspended";
    case Qt::ApplicationHidden:
      return "hidden";
    case Qt::ApplicationInactive:
      return "inactive";
    case Qt::ApplicationActive:
      return "active";
  }
  return "unknown";
}

namespace {

}  // namespace

std::string newErrorReportId() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id(32, '0');
  // The draw is 0 to 15 and indexes the digits, so 11 gives 'b'.
  for (auto& digit : id) digit = kDigits[QRandomGenerator::system()->bounded(16)];
  return id;
}

std::string errorReportInstallationId(PreferencesStore& preferences) {
  constexpr std::string_view kKey = "desktopDiagnostics.installationId";
  const auto stored = preferences.getString(kKey);
  // Anything but 32 lower-case hexadecimal digits, such as a shortened or upper-case value, counts
  // as missing and is overwritten with a new id.
  if (stored && stored->size() == 32 &&
      stored->find_first_not_of("0123456789abcdef") == std::string::npos) {
    return *stored;
  }
  std::string id = newErrorReportId();
  preferences.setString(kKey, id);
  return id;
}

ErrorReportTransaction::ErrorReportTransaction(ErrorReportingClient& client, std::string name, std::string operation,
                                               std::int64_t startUs)
    : client_(client) {
  data_.name = std::move(name);
  data_.operation = std::move(operation);
  data_.startUs = startUs;
}

void ErrorReportTransaction::setData(std::string key, LogValue value) {
  if (!finished_) data_.data.set(std::move(key), std::move(value));
}

std::string ErrorReportTransaction::finish() {
  if (finished_) return std::string(kDroppedErrorReportId);
  // Set before the event is built, so that a second call returns the dropped id and setData
  // changes nothing from here on.
  finished_ = true;
  data_.endUs = nowUs();
  ErrorReportEvent event = client_.newEvent(ErrorReportLevel::info, {});
  // A trace measures time; its breadcrumbs would repeat what the reports of its span already hold, so that an
  // error logged while it ran would be stored a second time inside it.
  event.breadcrumbs.clear();
  event.transaction = data_;
  return client_.submit(std::move(event), {}, false);
}

ErrorReportingClient::ErrorReportingClient(ErrorReportingOptions options, std::shared_ptr<ErrorReportOutbox> outbox,
                                           SendTest mayLeave, Random random)
    : options_(std::move(options)), outbox_(std::move(outbox)), mayLeave_(std::move(mayLeave)), random_(std::move(random)) {
  if (!random_) random_ = [] { return QRandomGenerator::global()->generateDouble(); };
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (options_.lifecycleBreadcrumbs && application != nullptr) {
    // The listener is the connection's context object: destroying it ends the connection, so the
    // lambda cannot run with a dead client. It is the last member declared and therefore goes
    // first, while the breadcrumbs still exist. The application object must exist before the
    // client, or no lifecycle breadcrumbs are recorded.
    lifecycleListener_ = std::make_unique<QObject>();
    QObject::connect(application, &QGuiApplication::applicationStateChanged, lifecycleListener_.get(),
                     [this](Qt::ApplicationState state) {
                       addBreadcrumb({std::string(applicationStateName(state)), "app.lifecycle", std::nullopt, nowUs(),
                                      ErrorReportLevel::info});
                     });
  }
}

// Defined here because deleting the listener needs the complete QObject type, which the header
// only declares.
ErrorReportingClient::~ErrorReportingClient() = default;

void ErrorReportingClient::setTag(const std::string& key, std::string value) { tags_.set(key, cutTag(std::move(value))); }

void ErrorReportingClient::setUser(std::optional<std::string> id) { user_ = std::move(id); }

// Keeps the newest entries: with a limit of 100, the 101st pushes out the oldest. A limit of zero
// records nothing.
void ErrorReportingClient::addBreadcrumb(ErrorReportBreadcrumb breadcrumb) {
  if (options_.maxBreadcrumbs == 0) return;
  breadcrumbs_.push_back(std::move(breadcrumb));
  while (breadcrumbs_.size() > options_.maxBreadcrumbs) breadcrumbs_.pop_front();
}

std::string ErrorReportingClient::captureException(std::exception_ptr error, std::string stackTrace,
                                                   ErrorReportEventScope scope) {
  ErrorReportEvent event = newEvent(scope.level, scope);
  // The type name and message are read here, before the pointer is moved into the hint on the next
  // line.
  event.exception = ErrorReportException{db::errorTypeName(error), db::errorMessage(error), std::move(stackTrace)};
  return submit(std::move(event), ErrorReportHint{std::move(error)}, false);
}

std::string ErrorReportingClient::captureMessage(std::string message, ErrorReportEventScope scope) {
  ErrorReportEvent event = newEvent(scope.level, scope);
  event.message = std::move(message);
  return submit(std::move(event), {}, false);
}

std::unique_ptr<ErrorReportTransaction> ErrorReportingClient::startTransaction(std::string name, std::string operation) {
  // The draw is below 1, so a rate of 1.0 keeps every transaction and 0.0 keeps none. At 0.25 a
  // draw of 0.2 is kept and one of 0.25 is not. The negated comparison also turns a NaN rate into
  // no transaction.
  if (!(random_() < options_.tracesSampleRate)) return nullptr;
  return std::make_unique<ErrorReportTransaction>(*this, std::move(name), std::move(operation), nowUs());
}

std::string ErrorReportingClient::captureFeedback(ErrorReportFeedback feedback, ErrorReportTags tags,
                                                 std::optional<std::string> userId) {
  ErrorReportEventScope scope;
  scope.level = ErrorReportLevel::info;
  scope.tags = std::move(tags);
  scope.userId = std::move(userId);
  ErrorReportEvent event = newEvent(ErrorReportLevel::info, scope);
  event.breadcrumbs.clear();
  event.feedback = std::move(feedback);
  // The last argument skips the send test only; the hook can still drop feedback, and scrubbing
  // still applies.
  return submit(std::move(event), {}, true);
}

void ErrorReportingClient::discardPending() {
  if (outbox_) outbox_->clear();
}

ErrorReportEvent ErrorReportingClient::newEvent(ErrorReportLevel level, const ErrorReportEventScope& scope) {
  ErrorReportEvent event;
  event.eventId = newErrorReportId();
  event.timeUs = nowUs();
  event.level = level;
  event.environment = options_.environment;
  event.tags = tags_;
  for (const auto& [key, value] : scope.tags) event.tags.set(key, cutTag(value));
  event.fingerprint = scope.fingerprint;
  event.contexts = scope.contexts;
  // Without an id of its own the event carries the client's user, and that holds for feedback too.
  event.userId = scope.userId ? scope.userId : user_;
  event.breadcrumbs.assign(breadcrumbs_.begin(), breadcrumbs_.end());
  return event;
}

// Returns the event's id once the outbox has accepted it. An exception from the send test, the
// hook, the scrubbing or the outbox ends as the dropped id, so reporting an error does not raise
// another.
std::string ErrorReportingClient::submit(ErrorReportEvent event, const ErrorReportHint& hint, bool userAct) {
  try {
    if (!outbox_) return std::string(kDroppedErrorReportId);
    // A client without a send test counts as one that says no.
    if (!userAct && !(mayLeave_ && mayLeave_())) return std::string(kDroppedErrorReportId);
    std::optional<ErrorReportEvent> kept = std::move(event);
    if (options_.beforeSend) kept = options_.beforeSend(std::move(*kept), hint);
    if (!kept) return std::string(kDroppedErrorReportId);
    // Scrubbing comes after the hook, so that whatever the hook adds or changes is scrubbed as
    // well.
    const ErrorReportEvent scrubbed = scrubErrorReportEvent(std::move(*kept));
    if (!outbox_->write(scrubbed)) return std::string(kDroppedErrorReportId);
    // Delivery is started but not awaited: the id returned below means written, not delivered.
    auto delivering = outbox_->deliver();
    return scrubbed.eventId;
  } catch (...) {
    return std::string(kDroppedErrorReportId);
  }
}

}  // namespace quorvane::desktop
