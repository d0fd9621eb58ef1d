// quorvane-server: the cloud document store and object storage over HTTP, backed by PostgreSQL, for drivers who
// share one cloud from several computers. Stateless: any number of servers may serve one database.
//   quorvane-server init --db CONNINFO
//   quorvane-server serve --db CONNINFO --listen ADDR:PORT [--tls-cert FILE --tls-key FILE] [LIMIT OPTIONS]
//   quorvane-server members add NAME --db CONNINFO | members list --db CONNINFO | members disable NAME --db CONNINFO
// `init` creates (or migrates) the tables and the token signing keys; `serve` answers on ADDR:PORT (port 0: a free
// one) and prints "Listening on ADDR:PORT" once it does; with a certificate chain and its key (PEM files) it speaks
// HTTPS only; `GET /v1/watch` upgrades to a WebSocket serving document and query watches, and it runs the
// community's backend functions that members' commits queue (any server of the database may run a queued job).
// `members add` prints the new member's one-time password once (only its scrypt hash is kept); `members disable`
// also ends the member's sign-ins. A database of another program or of a newer schema is refused
// with one line. The limits that keep one client from holding the server (connections, timeouts, watches) have
// defaults and options of their own (docs/cloud_server.md lists them). `--help` prints the usage and `--version`
// the version, on standard output. Exit status: 0 done, 1 refused database, refused member command or failure,
// 2 bad usage (the usage on standard error).

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/platform/async/resident_threads.h"
#include "core/platform/json/json_text.h"
#include "core/platform/http_server/http_server.h"
#include "core/platform/memory/allocator_tuning.h"
#include "core/platform/memory/memory_reserve.h"
#include "core/platform/process/termination_signals.h"
#include "core/platform/text/number_text.h"
#include "desktop/tools/command_line_tool.h"
#include "server/auth/pg_members.h"
#include "server/auth/server_auth_service.h"
#include "server/auth/server_callables.h"
#include "server/auth/server_tokens.h"
#include "server/auth/sign_in_throttle.h"
#include "core/features/community/backend/community_backend_functions.h"
#include "server/cloud/cloud_http_service.h"
#include "server/cloud/pg_backend_document_store.h"
#include "server/cloud/pg_cloud_functions.h"
#include "server/cloud/pg_cloud_schema.h"
#include "server/cloud/pg_cloud_watches.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {
namespace {

// Connections (and worker threads) one server keeps.
constexpr std::size_t kPoolSize = 8;
// Asio threads serving connections (TLS, parsing, sending); none of them ever waits on the database.
const int kIoThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
// The largest object a put may carry.
constexpr std::uint64_t kMaxObjectBytes = 64ull * 1'048'576;

// What one client may hold of a serving process; each has an option of `serve`.
struct ServeLimits {
  std::size_t maxConnections = 4096;
  // Above what the application and its tools open from one computer (each client keeps at most six connections to
  // a server; a member may hold 64 watch sockets), so a few addresses hold a small part of the whole. An IPv6 /64
  // counts as one address. When full, an address's own connection waiting longest for a head makes room for its
  // next one.
  std::size_t maxConnectionsPerAddress = 128;
  int headTimeoutSeconds = 5;
  int keepAliveTimeoutSeconds = 15;
  int watchSocketsPerMember = PgCloudWatches::kMaxSocketsPerMember;
  int watchesPerSocket = PgCloudWatches::kMaxWatchesPerSocket;
  int watchesPerMember = PgCloudWatches::kMaxWatchesPerMember;
  // Request bodies held in memory until their answer: past either, the next go to unnamed temporary files. A
  // member is known by the ID token of the head; a head without one counts for its remote address.
  std::uint64_t maxBodyMemory = 256ull * 1'048'576;
  std::uint64_t maxBodyMemoryPerMember = 64ull * 1'048'576;
  // What watches hold, decoded: past either a new watch is refused.
  std::uint64_t maxWatchMemory = PgCloudWatches::kMaxHeldBytes;
  std::uint64_t maxWatchMemoryPerMember = PgCloudWatches::kMaxHeldBytesPerMember;
  // Watch frames read and not yet worked on: past a socket's share it is read no further until they are; past
  // the member's the socket ends.
  std::uint64_t maxWatchFramesWaitingPerSocket = 4ull * 1'048'576;
  std::uint64_t maxWatchFramesWaitingPerMember = PgCloudWatches::kMaxFrameBytesWaitingPerMember;
  // Snapshots waiting to be sent on one socket: past it, a client that does not read them is closed.
  std::uint64_t maxWatchOutbox = 64ull * 1'048'576;
};

struct Options {
  std::string command;
  std::string memberCommand;  // add, list or disable
  std::string name;
  std::string db;
  std::string listen;
  std::string tlsCertificate;
  std::string tlsKey;
  ServeLimits limits;
};

constexpr const char* kUsage =
    "usage: quorvane-server init --db CONNINFO\n"
    "       quorvane-server serve --db CONNINFO --listen ADDR:PORT [--tls-cert FILE --tls-key FILE]\n"
    "                             [--max-connections N] [--max-connections-per-address N]\n"
    "                             [--head-timeout SECONDS] [--keep-alive-timeout SECONDS]\n"
    "                             [--max-watch-sockets-per-member N] [--max-watches-per-socket N]\n"
    "                             [--max-watches-per-member N] [--max-body-memory BYTES]\n"
    "                             [--max-body-memory-per-member BYTES] [--max-watch-memory BYTES]\n"
    "                             [--max-watch-memory-per-member BYTES]\n"
    "                             [--max-watch-frames-waiting-per-socket BYTES]\n"
    "                             [--max-watch-frames-waiting-per-member BYTES] [--max-watch-outbox BYTES]\n"
    "       quorvane-server members add NAME --db CONNINFO\n"
    "       quorvane-server members list --db CONNINFO\n"
    "       quorvane-server members disable NAME --db CONNINFO\n"
    "       quorvane-server --help | --version\n";

// The limit options of `serve`: name, argument, what it limits, its default.
struct LimitOption {
  const char* name;
  const char* argument;
  const char* meaning;
  std::string byDefault;
};

std::vector<LimitOption> limitOptions() {
  const ServeLimits limits;
  return {
      {"--max-connections", "N",
       "Open connections the server holds; when full, the one waiting longest for a request head is closed for a new "
       "one, else the slowest of bodies arriving at under 1 KiB a second after their first 5 s, of the address "
       "holding the most, and a new one finding none to take the place of is closed as soon as it is accepted.",
       std::to_string(limits.maxConnections)},
      {"--max-connections-per-address", "N",
       "Open connections from one remote address (IPv6: from one /64), made room for the same way.",
       std::to_string(limits.maxConnectionsPerAddress)},
      {"--head-timeout", "SECONDS", "A new connection whose first request head has not arrived whole by then is closed.",
       std::to_string(limits.headTimeoutSeconds)},
      {"--keep-alive-timeout", "SECONDS", "A kept-alive connection whose next request head has not arrived whole by then is closed.",
       std::to_string(limits.keepAliveTimeoutSeconds)},
      {"--max-watch-sockets-per-member", "N", "Watch sockets one member holds open across every server of the database.",
       std::to_string(limits.watchSocketsPerMember)},
      {"--max-watches-per-socket", "N", "Watches open on one watch socket.", std::to_string(limits.watchesPerSocket)},
      {"--max-watches-per-member", "N", "Watches one member holds open across every server of the database.",
       std::to_string(limits.watchesPerMember)},
      {"--max-body-memory", "BYTES",
       "Bytes of request bodies the server holds in memory until their answers; the next bodies wait in unnamed "
       "temporary files.",
       std::to_string(limits.maxBodyMemory)},
      {"--max-body-memory-per-member", "BYTES",
       "The same for the bodies of one member (by the ID token of the request head), or of one remote address for "
       "heads without one.",
       std::to_string(limits.maxBodyMemoryPerMember)},
      {"--max-watch-memory", "BYTES",
       "Bytes the watches of this server hold, decoded (their documents, each held once however many watches show "
       "it, and their queries); a new watch past it ends at once with \"resource-exhausted\", and so does an open "
       "watch a commit would take past it. Its last eighth is kept for members whose watches hold little (up to a "
       "512th of it each).",
       std::to_string(limits.maxWatchMemory)},
      {"--max-watch-memory-per-member", "BYTES", "The same for the watches of one member on this server.",
       std::to_string(limits.maxWatchMemoryPerMember)},
      {"--max-watch-frames-waiting-per-socket", "BYTES",
       "Bytes of one watch socket's frames read and not yet worked on; past them the socket is read no further until "
       "they are.",
       std::to_string(limits.maxWatchFramesWaitingPerSocket)},
      {"--max-watch-frames-waiting-per-member", "BYTES",
       "The same for one member's frames on this server; a frame past them ends its socket with \"resource-exhausted\".",
       std::to_string(limits.maxWatchFramesWaitingPerMember)},
      {"--max-watch-outbox", "BYTES",
       "Bytes of snapshots waiting to be sent on one watch socket; a client that lets more pile up is closed with "
       "code 1008.",
       std::to_string(limits.maxWatchOutbox)},
  };
}

// The roff text of the man page, from the usage and the limit options.
std::string manPage() {
  std::string page =
      ".TH QUORVANE-SERVER 1\n.SH NAME\nquorvane-server \\- the shared cloud of Quorvane members over PostgreSQL\n"
      ".SH SYNOPSIS\n.nf\n";
  for (const char c : std::string_view(kUsage).substr(std::string_view("usage: ").size())) {
    page += c == '-' ? std::string("\\-") : std::string(1, c);
  }
  page +=
      ".fi\n.SH DESCRIPTION\n\\fBinit\\fR creates or migrates the tables and the token signing keys. \\fBserve\\fR "
      "answers the document, object, sign-in and watch routes on ADDR:PORT and prints \"Listening on ADDR:PORT\" once it "
      "does; with a certificate chain and its key it speaks HTTPS only. Any number of servers may serve one database. "
      "\\fBmembers add\\fR prints the new member's one-time password once; \\fBmembers disable\\fR also ends the "
      "member's sign-ins.\n.SH LIMITS OF SERVE\n";
  for (const auto& option : limitOptions()) {
    page += ".TP\n\\fB" + std::string(option.name).replace(0, 2, "\\-\\-") + "\\fR " + option.argument + "\n" +
            option.meaning + " Default: " + option.byDefault + ".\n";
  }
  page += ".SH EXIT STATUS\n0 done, 1 refused database, refused member command or failure, 2 bad usage.\n";
  return page;
}

// The --help text: the usage, the limits of `serve` with their defaults and the exit statuses.
std::string helpText() {
  std::string text = kUsage;
  text += "\nLimits of serve:\n";
  for (const auto& option : limitOptions()) {
    text += "  " + std::string(option.name) + " " + option.argument + "  " + option.meaning + " Default: " +
            option.byDefault + ".\n";
  }
  text += "\nExit status:\n  0  done\n  1  refused database, refused member command or failure\n  2  bad usage\n";
  return text;
}

// A whole positive count; none for anything else.
template <typename T>
std::optional<T> positiveCount(const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// A limit option of `serve` read into `limits`; false when `name` is none or `value` no positive count.
bool readLimit(const std::string& name, const std::string& value, ServeLimits& limits) {
  auto into = [&value](auto& field) {
    const auto count = positiveCount<std::remove_reference_t<decltype(field)>>(value);
    if (count) field = *count;
    return count.has_value();
  };
  if (name == "--max-connections") return into(limits.maxConnections);
  if (name == "--max-connections-per-address") return into(limits.maxConnectionsPerAddress);
  if (name == "--head-timeout") return into(limits.headTimeoutSeconds);
  if (name == "--keep-alive-timeout") return into(limits.keepAliveTimeoutSeconds);
  if (name == "--max-watch-sockets-per-member") return into(limits.watchSocketsPerMember);
  if (name == "--max-watches-per-socket") return into(limits.watchesPerSocket);
  if (name == "--max-watches-per-member") return into(limits.watchesPerMember);
  if (name == "--max-body-memory") return into(limits.maxBodyMemory);
  if (name == "--max-body-memory-per-member") return into(limits.maxBodyMemoryPerMember);
  if (name == "--max-watch-memory") return into(limits.maxWatchMemory);
  if (name == "--max-watch-memory-per-member") return into(limits.maxWatchMemoryPerMember);
  if (name == "--max-watch-frames-waiting-per-socket") return into(limits.maxWatchFramesWaitingPerSocket);
  if (name == "--max-watch-frames-waiting-per-member") return into(limits.maxWatchFramesWaitingPerMember);
  if (name == "--max-watch-outbox") return into(limits.maxWatchOutbox);
  return false;
}

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "init" && args[0] != "serve" && args[0] != "members")) return std::nullopt;
  Options options;
  options.command = args[0];
  std::size_t first = 1;
  if (options.command == "members") {
    if (args.size() < 2) return std::nullopt;
    options.memberCommand = args[1];
    first = 2;
    if (options.memberCommand == "add" || options.memberCommand == "disable") {
      if (args.size() < 3 || args[2].starts_with("--")) return std::nullopt;
      options.name = args[2];
      first = 3;
    } else if (options.memberCommand != "list") {
      return std::nullopt;
    }
  }
  for (std::size_t i = first; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return std::nullopt;
    if (args[i] == "--db") {
      options.db = args[++i];
    } else if (args[i] == "--listen" && options.command == "serve") {
      options.listen = args[++i];
    } else if (args[i] == "--tls-cert" && options.command == "serve") {
      options.tlsCertificate = args[++i];
    } else if (args[i] == "--tls-key" && options.command == "serve") {
      options.tlsKey = args[++i];
    } else if (options.command == "serve" && readLimit(args[i], args[i + 1], options.limits)) {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (options.db.empty() || (options.command == "serve" && options.listen.empty())) return std::nullopt;
  if (options.tlsCertificate.empty() != options.tlsKey.empty()) return std::nullopt;
  return options;
}

// "ADDR:PORT", the address of an IPv6 host in brackets.
std::optional<std::pair<std::string, std::uint16_t>> parseListen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string address = text.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  const std::string portText = text.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size()) return std::nullopt;
  return std::make_pair(address, port);
}

// Every answer names the protocol this server speaks; the application refuses one that does not.
http_server::HttpServerResponse withProtocol(http_server::HttpServerResponse answer) {
  answer.headers.emplace_back(cloud::kCloudServerProtocolHeader, std::to_string(cloud::kCloudServerProtocol));
  return answer;
}

// The answer to a request the server found no memory to hand to a worker or to finish answering.
http_server::HttpServerResponse outOfMemoryAnswer() {
  return withProtocol(http_server::HttpServerResponse{
      cloud::httpStatusForCloudCode(cloud::cloud_code::resourceExhausted),
      {{"Content-Type", "application/json"}},
      jsonCompactText(cloud::cloudErrorToWire(cloud::cloud_code::resourceExhausted, "The server ran out of memory working on the request; try again later.")),
      nullptr});
}

QCoro::Task<http_server::HttpServerResponse> awaitAnswer(QFuture<http_server::HttpServerResponse> answer) {
  try {
    co_return co_await answer;
  } catch (const std::bad_alloc&) {
  }
  co_return outOfMemoryAnswer();
}

QCoro::Task<http_server::HttpServerResponse> answerAtOnce(http_server::HttpServerResponse answer) { co_return answer; }

// The request is handed to a worker outside any coroutine frame: the worker blocks on the database, the event
// loop only waits for its answer.
QCoro::Task<http_server::HttpServerResponse> answerOnWorker(QThreadPool* threads, CloudHttpService* service,
                                                           http_server::HttpServerRequest request) {
  // The request moves into the job only once the job is made: a job that cannot be made leaves it here.
  auto shared = std::make_shared<http_server::HttpServerRequest>(std::move(request));
  try {
    return awaitAnswer(QtConcurrent::run(threads, [service, shared]() mutable {
      auto answer = withProtocol(service->handle(*shared));
      // What the request held of the memory of bodies is let go before its answer goes out, not when the job is.
      shared.reset();
      return answer;
    }));
  } catch (const std::bad_alloc&) {
  }
  return answerAtOnce(outOfMemoryAnswer());
}

// Descriptors kept for the database connections, temporary files and the rest beside the connections.
constexpr rlim_t kSpareDescriptors = 256;

// Room for every connection the server may hold: the soft limit on open descriptors is raised as far as the hard
// one allows. Answers how many connections fit, at most `connections`: a connection past the descriptors would
// stop the listener.
std::size_t raiseDescriptorLimit(std::size_t connections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return connections;
  const rlim_t wanted = static_cast<rlim_t>(connections) + kSpareDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return connections;
  const auto fitting = static_cast<std::size_t>(limit.rlim_cur > 2 * kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors
                                                                                         : limit.rlim_cur / 2);
  std::fprintf(stderr, "quorvane-server: open descriptors are limited to %llu; serving at most %zu connections\n",
               static_cast<unsigned long long>(limit.rlim_cur), fitting);
  return fitting;
}

int runMembers(const Options& options, pg::PgConnection& connection) {
  try {
    if (options.memberCommand == "add") {
      const auto [member, password] = addMember(connection, options.name);
      std::printf("Added member %s (uid %s). One-time password: %s\n", member.name.c_str(), member.uid.c_str(),
                  password.c_str());
    } else if (options.memberCommand == "list") {
      for (const auto& member : listMembers(connection)) {
        std::printf("%s\t%s\t%s\n", member.name.c_str(), member.uid.c_str(), member.disabled ? "disabled" : "enabled");
      }
    } else {
      disableMember(connection, options.name);
      std::printf("Disabled member %s.\n", options.name.c_str());
    }
  } catch (const MemberRefused& refused) {
    std::fprintf(stderr, "quorvane-server: %s\n", refused.what());
    return 1;
  } catch (const std::bad_alloc&) {
    // A new member's password hash takes 32 MiB.
    std::fprintf(stderr, "quorvane-server: out of memory\n");
    return 1;
  }
  return 0;
}

// The test build of the server (quorvane-server-test-hooks, never installed) takes hooks from its environment that
// only tests need; the installed server reads none of them, so a variable left in an operator's environment changes
// nothing.
void applyTestHooks([[maybe_unused]] PgCloudWatches::Limits& watchLimits) {
#ifdef QUORVANE_SERVER_TEST_HOOKS
  std::fprintf(stderr, "quorvane-server: a test build, which takes QUORVANE_SERVER_* hooks from its environment\n");
  // The watches' memory counts written to this file as they change, so that a test can see them back at zero once
  // its sockets have closed.
  if (const char* counts = std::getenv("QUORVANE_SERVER_WATCH_COUNTS_FILE")) watchLimits.countsFile = counts;
  // A change log kept (and pruned as often) for this many milliseconds, so that a server falls behind it in seconds.
  if (const char* keep = std::getenv("QUORVANE_SERVER_CHANGE_LOG_KEEP_MS")) {
    if (const auto ms = parseDecimalInteger(keep); ms && *ms > 0 && *ms <= PgCloudWatches::kChangeLogKeepSeconds * 1000LL) {
      watchLimits.changeLogKeepMs = *ms;
      watchLimits.pruneIntervalMs = static_cast<int>(*ms);
    }
  }
  // The first this many reads again of a watch within a commit's catch-up find their database connection ended, so
  // that a test sees the catch-up tried again without a watch losing what it shows.
  if (const char* drops = std::getenv("QUORVANE_SERVER_DROP_CATCH_UP_READS")) {
    if (const auto count = parseDecimalInteger(drops); count && *count > 0 && *count <= 1000) {
      watchLimits.catchUpReadsDropped = static_cast<int>(*count);
    }
  }
#endif
}

// The allocator's arenas the serving process takes at most (docs/cloud_server.md, the address space under a flood).
constexpr int kAllocatorArenas = 4;
// A request's wide values (a body, its text, a document's wire text) are each mapped apart from this size up: freed,
// their address space is the process's again, whichever thread's arena held them.
constexpr int kMappedApartBytes = 1024 * 1024;

int run(const Options& options) {
  std::optional<SigningKeys> keys;
  try {
    pg::PgConnection connection(options.db);
    if (options.command == "init") {
      initCloudSchema(connection);
      std::printf("The cloud database is ready (schema version %d).\n", kCloudSchemaVersion);
      return 0;
    }
    checkCloudSchema(connection);
    if (options.command == "members") return runMembers(options, connection);
    keys = SigningKeys::load(connection);
  } catch (const CloudSchemaRefused& refused) {
    std::fprintf(stderr, "quorvane-server: %s\n", refused.what());
    return 1;
  } catch (const pg::PgException& error) {
    std::string message = error.what();
    if (const auto newline = message.find('\n'); newline != std::string::npos) message.resize(newline);
    std::fprintf(stderr, "quorvane-server: %s\n", message.c_str());
    return 1;
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "quorvane-server: %s\n", error.what());
    return 1;
  }

  const auto listen = parseListen(options.listen);
  if (!listen) {
    std::fprintf(stderr, "quorvane-server: --listen takes ADDR:PORT\n");
    return 2;
  }
  if (const auto arenas = quorvane::memory::capAllocatorArenas(kAllocatorArenas); arenas.inForce > 0 && arenas.asked > arenas.inForce) {
    std::fprintf(stderr,
                 "quorvane-server: the allocator's arenas are capped at %d, where %d were asked: the address-space limit "
                 "holds no more\n",
                 arenas.inForce, arenas.asked);
  }
  quorvane::memory::mapLargeBlocksApart(kMappedApartBytes);
  // From here on a failed allocation fails the work it is made for, what unwinds it and answers it is given the
  // reserve's kept room, and new requests are refused "resource-exhausted" until that work is over
  // (core/platform/memory/memory_reserve.h).
  quorvane::memory::MemoryReserve::install(quorvane::memory::MemoryReserve::kServerBytes);
  pg::PgPool pool(options.db, kPoolSize);
  PgCloudDocuments documents(pool);
  PgCloudObjects objects(pool);
  // The community's backend work that members' commits start, run here with the backend's access; whatever an
  // earlier server left queued runs now.
  auto functions = std::make_shared<PgCloudFunctions>(options.db);
  community::CommunityBackendFunctions::addTo(*functions, std::make_shared<PgBackendDocumentStore>(documents));
  functions->install(documents);
  const ServerTokens tokens(std::move(*keys));
  SignInThrottle throttle;
  ServerAuthService auth(pool, tokens, throttle);
  ServerCallables callables(pool, auth, objects);
  CloudHttpService service(documents, objects, auth, callables);
  // The request workers are made now and kept: a worker that could not be made later would drop the request it
  // was made for, unanswered. A server that cannot make them all does not start (a pool missing a thread also
  // waits for it for ever when it is destroyed, so it is left to the process's end).
  auto workers = std::make_unique<QThreadPool>();
  workers->setMaxThreadCount(static_cast<int>(kPoolSize));
  if (const int made = startResidentThreads(*workers); made < static_cast<int>(kPoolSize)) {
    std::fprintf(stderr, "quorvane-server: only %d of the %zu request worker threads could be made\n", made, kPoolSize);
    (void)workers.release();
    return 1;
  }
  QThreadPool& threads = *workers;

  const auto& serving = options.limits;
  http_server::HttpServerLimits limits;
  limits.bodyLimit = CloudHttpService::kMaxJsonBody;
  limits.maxConnections = raiseDescriptorLimit(serving.maxConnections);
  limits.maxConnectionsPerAddress = serving.maxConnectionsPerAddress;
  limits.headTimeout = std::chrono::seconds(serving.headTimeoutSeconds);
  limits.keepAliveTimeout = std::chrono::seconds(serving.keepAliveTimeoutSeconds);
  limits.bodyMemory = serving.maxBodyMemory;
  limits.bodyMemoryPerHolder = serving.maxBodyMemoryPerMember;
  // Watches over WebSockets: the change log followed on a thread and connections of their own, each frame worked
  // on by the workers with a connection of the pool.
  PgCloudWatches::Limits watchLimits;
  watchLimits.socketsPerMember = serving.watchSocketsPerMember;
  watchLimits.watchesPerSocket = serving.watchesPerSocket;
  watchLimits.watchesPerMember = serving.watchesPerMember;
  watchLimits.heldBytes = serving.maxWatchMemory;
  watchLimits.heldBytesPerMember = serving.maxWatchMemoryPerMember;
  watchLimits.frameBytesWaitingPerMember = serving.maxWatchFramesWaitingPerMember;
  applyTestHooks(watchLimits);
  std::optional<PgCloudWatches> watching;
  try {
    watching.emplace(options.db, auth, pool, threads, watchLimits);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "quorvane-server: %s\n", error.what());
    return 1;
  }
  PgCloudWatches& watches = *watching;
  // Every server drains the jobs any server's commits queue.
  watches.onJobsQueued([weak = std::weak_ptr<PgCloudFunctions>(functions)] {
    if (const auto functions = weak.lock()) functions->scheduleDrain();
  });
  http_server::HttpServerTransport transport;
  transport.ioThreads = kIoThreads;
  transport.webSocket = [&watches](const http_server::HttpServerRequest& request,
                                   std::shared_ptr<http_server::HttpServerWebSocket> socket) {
    return watches.upgrade(request, std::move(socket));
  };
  transport.webSocketMessageLimit = PgCloudWatches::kMaxFrameBytes;
  transport.webSocketHeldLimit = serving.maxWatchFramesWaitingPerSocket;
  transport.webSocketOutboxLimit = serving.maxWatchOutbox;
  transport.keepAlive = true;
  transport.memoryRefusal = outOfMemoryAnswer();
  if (!options.tlsCertificate.empty()) transport.tls = http_server::HttpServerTls{options.tlsCertificate, options.tlsKey};
  // Object bodies go to temporary files as they arrive, never whole into memory.
  // An upload its head already refuses is answered before any of its body arrives.
  transport.answerHead = [&service](const http_server::HttpServerRequest& head) {
    auto refusal = service.refusalBeforeBody(head);
    if (refusal) refusal = withProtocol(std::move(*refusal));
    return refusal;
  };
  transport.spoolBody = [](const http_server::HttpServerRequest& head) -> std::optional<std::uint64_t> {
    if (CloudHttpService::takesObjectBody(head)) return kMaxObjectBytes;
    return std::nullopt;
  };
  // The sign-in routes and the callables take a few hundred bytes, before anyone is known.
  transport.bodyLimitOf = [](const http_server::HttpServerRequest& head) -> std::optional<std::uint64_t> {
    if (ServerAuthService::handles(head.path()) || ServerCallables::handles(head.path())) return ServerAuthService::kMaxBody;
    return std::nullopt;
  };
  // What a request's work takes is counted in place of its body once it is read: past the budgets it is refused.
  transport.bodyWorkBytes = &CloudHttpService::bodyWorkBytes;
  // A body is held for the member whose ID token its head carries; any other for its remote address.
  transport.bodyHolderOf = [&auth](const http_server::HttpServerRequest& head) -> std::optional<std::string> {
    const auto token = bearerToken(head);
    return token ? auth.verifiedUid(*token) : std::nullopt;
  };
  http_server::HttpServer server(
      [&](http_server::HttpServerRequest request) { return answerOnWorker(&threads, &service, std::move(request)); },
      limits, std::move(transport), [](std::error_code error) {
        std::fprintf(stderr, "quorvane-server: the listener failed: %s\n", error.message().c_str());
        QCoreApplication::exit(1);
      });
  try {
    server.listenOn(listen->first, listen->second);
  } catch (const http_server::HttpServerBindError& error) {
    std::fprintf(stderr, "quorvane-server: %s: %s\n", error.what(), std::strerror(error.errorNumber()));
    return 1;
  } catch (const http_server::HttpServerTlsError& error) {
    std::fprintf(stderr, "quorvane-server: %s\n", error.what());
    return 1;
  } catch (const http_server::HttpServerThreadError& error) {
    // Told as the request workers' are; the server then ends as it would after a stop.
    std::fprintf(stderr, "quorvane-server: only %d of the %d I/O threads could be made: %s\n", error.made(),
                 error.wanted(), error.code().message().c_str());
    watches.stop();
    threads.waitForDone();
    return 1;
  }
  std::printf("Listening on %s:%u\n", listen->first.c_str(), static_cast<unsigned>(*server.port()));
  std::fflush(stdout);
  // A stop (SIGTERM, SIGINT) ends the event loop; what follows closes the watch sockets as "going away".
  quitOnTerminationSignals();
  const int status = QCoreApplication::exec();
  // The watch sockets belong to the transport: they end before it closes.
  watches.stop();
  server.close();
  threads.waitForDone();
  return status;
}

}  // namespace
}  // namespace quorvane::cloud_server

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // --help, --version and the man page as every tool answers them: on standard output with status 0.
  if (args.size() == 1 && args[0] == "--man") {
    std::fputs(quorvane::cloud_server::manPage().c_str(), stdout);
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(quorvane::cloud_server::helpText().c_str(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    quorvane::desktop::printLine(stdout, quorvane::desktop::toolVersionText({.name = "quorvane-server"}));
    return 0;
  }
  const auto options = quorvane::cloud_server::parseOptions(args);
  if (!options) {
    std::fputs(quorvane::cloud_server::kUsage, stderr);
    return 2;
  }
  return quorvane::cloud_server::run(*options);
}
