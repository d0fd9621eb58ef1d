#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <future>
#include <iostream>
#include <numeric>
#include <random>

#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/support/main_loop.h"

// Failure runs of two quorvane-server processes over one PostgreSQL cluster of the test's own: members write
// through the application's remote clients, spread over both servers, while the database restarts or the servers'
// LISTEN connections are cut, five times at random points. Afterwards nothing acknowledged is lost or there
// twice, every failure a member met was "unavailable", and every watch (on either server) saw every commit of
// what it watches, in commit order. Every run is bounded in writes, attempts and waits.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerOptions;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;
using quorvane::testing::runLoopUntil;

constexpr int kRuns = 5;
constexpr int kMembers = 3;
// Writes of each member and run: at least the first number, and on until the disruption is over (at most the
// second), so that members are writing while it happens.
constexpr int kLeastWrites = 12;
constexpr int kMostWrites = 400;
// Tries of one request before its member gives up (a database restart takes a few seconds).
constexpr int kAttempts = 60;
constexpr const char* kDatabase = "failure_run";

// Note ids in the order of their numbers.
std::string threeDigits(int n) { return (n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n); }

std::vector<std::uint8_t> objectBytes(const std::string& uid, int n) {
  std::vector<std::uint8_t> bytes(4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + n + uid.size());
  return bytes;
}

// What a watch delivered: the mark's values, and the number of notes in each snapshot of the notes query.
struct Seen {
  std::vector<std::int64_t> marks;
  std::vector<std::size_t> noteCounts;
  std::vector<std::string> errors;
};

// One member's clients (one per server), and what it met.
struct Member {
  std::string uid;
  std::vector<std::unique_ptr<RemoteCloudDocumentStore>> stores;
  std::vector<std::unique_ptr<RemoteCloudObjectStorage>> objects;
  std::vector<Seen> seen;  // per server
  std::vector<CloudListener> listeners;
  std::vector<std::string> codes;  // of every failure met
  int acknowledged = 0;
  const bool* disruptionOver = nullptr;
  bool done = false;
  std::string gaveUp;

  std::string notes() const { return "users/" + uid + "/notes"; }
  std::string mark() const { return "users/" + uid + "/marks/last"; }
  std::string object(int n) const { return "users/" + uid + "/o/n" + threeDigits(n); }
};

QCoro::Task<void> backOff(int attempt) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(std::min(10 << std::min(attempt, 6), 500)));
}

// The mark as the member reads it back: none when the read failed too.
QCoro::Task<std::optional<std::int64_t>> readMark(Member& member, CloudDocumentStore& store) {
  try {
    auto reading = store.get(member.mark());
    const auto mark = co_await std::move(reading);
    co_return mark.exists ? *mark.data.find("n")->asInt() : -1;
  } catch (const CloudException& error) {
    member.codes.push_back(error.code());
  }
  co_return std::nullopt;
}

// Writes the member's notes one after another, each with a 4 KiB object, alternating servers. A failed commit
// may have committed all the same (its answer was lost with the connection), so the member reads the mark
// before it sends the commit again, as the application's outbox does for a write it is unsure of.
QCoro::Task<void> writeNotes(Member& member) {
  for (int n = 0; n < kMostWrites && (n < kLeastWrites || !*member.disruptionOver); ++n) {
    auto& store = *member.stores[n % 2];
    auto& objects = *member.objects[n % 2];
    bool stored = false;
    for (int attempt = 0; !stored && attempt < kAttempts; ++attempt) {
      try {
        auto putting = objects.put(member.object(n), objectBytes(member.uid, n), "application/octet-stream", {});
        co_await std::move(putting);
        stored = true;
      } catch (const CloudException& error) {
        member.codes.push_back(error.code());
      }
      if (!stored) co_await backOff(attempt);
    }
    bool committed = false;
    for (int attempt = 0; stored && !committed && attempt < kAttempts; ++attempt) {
      try {
        auto committing = store.commit({CloudWrite::setDocument(member.notes() + "/n" + threeDigits(n), {{"n", n}}),
                                        CloudWrite::setDocument(member.mark(), {{"n", n}})});
        co_await std::move(committing);
        committed = true;
        break;
      } catch (const CloudException& error) {
        member.codes.push_back(error.code());
      }
      std::optional<std::int64_t> mark;
      for (; !mark && attempt < kAttempts; ++attempt) {
        co_await backOff(attempt);
        auto reading = readMark(member, store);
        mark = co_await std::move(reading);
      }
      committed = mark == n;
    }
    if (!committed) {
      member.gaveUp = "write " + std::to_string(n) + " was never acknowledged";
      break;
    }
    ++member.acknowledged;
  }
  member.done = true;
}

enum class Disruption { restart, listenerCut };

void PrintTo(Disruption disruption, std::ostream* out) {
  *out << (disruption == Disruption::restart ? "a database restart" : "a cut LISTEN connection");
}

class CloudServerFailureRunTest : public ::testing::TestWithParam<Disruption> {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    cluster = PostgresCluster::startOwn();
    ASSERT_TRUE(cluster->started()) << cluster->failure();
    cluster->createDatabase(kDatabase);
    for (int i = 0; i < 2; ++i) {
      CloudServerOptions options;
      options.cluster = cluster.get();
      servers.push_back(std::make_unique<CloudServerProcess>(kDatabase, options));
      ASSERT_TRUE(servers.back()->running()) << servers.back()->failure();
    }
    pg::PgConnection connection(cluster->conninfo(kDatabase));
    tokens = std::make_unique<cloud_server::ServerTokens>(cloud_server::SigningKeys::load(connection),
                                                          std::make_shared<SystemClock>());
  }

  std::unique_ptr<Member> newMember(const std::string& uid) {
    auto made = std::make_unique<Member>();
    made->uid = uid;
    CloudAuthUser user;
    user.uid = uid;
    const auto token = tokens->mintIdToken(user, "password").token;
    for (const auto& server : servers) {
      made->stores.push_back(std::make_unique<RemoteCloudDocumentStore>(server->url(), testing::fixedIdToken(token)));
      made->objects.push_back(std::make_unique<RemoteCloudObjectStorage>(server->url(), testing::fixedIdToken(token)));
    }
    // A watch of the mark and of the notes through each server, opened before the first write.
    made->seen.resize(servers.size());
    for (std::size_t s = 0; s < servers.size(); ++s) {
      auto* seen = &made->seen[s];
      made->listeners.push_back(made->stores[s]->watchDocument(
          made->mark(), {[seen](const DocumentSnapshot& snapshot) {
                           if (snapshot.exists) seen->marks.push_back(*snapshot.data.find("n")->asInt());
                         },
                         [seen](const CloudException& error) { seen->errors.push_back(error.code()); }}));
      CloudQuery notes;
      notes.collection = made->notes();
      made->listeners.push_back(made->stores[s]->watchQuery(
          notes, {[seen](const QuerySnapshot& snapshot) { seen->noteCounts.push_back(snapshot.documents.size()); },
                  [seen](const CloudException& error) { seen->errors.push_back(error.code()); }}));
    }
    return made;
  }

  // Starts the disruption on a thread of its own, so the members go on meanwhile; answers why it failed.
  std::future<std::string> disrupt() {
    if (GetParam() == Disruption::restart) return std::async(std::launch::async, [this] { return cluster->restart(); });
    return std::async(std::launch::async, [this]() -> std::string {
      try {
        const auto cut = cluster->scalar(kDatabase,
                                         "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                         "current_database() AND query LIKE 'LISTEN%' AND pid <> pg_backend_pid()");
        // A listener still connecting again after the previous cut may not be listening yet.
        return std::stoi(cut) >= 1 ? "" : "no LISTEN connection was cut";
      } catch (const std::exception& error) {
        return error.what();
      }
    });
  }

  std::unique_ptr<PostgresCluster> cluster;  // first made, last gone: the servers use it to the end
  std::vector<std::unique_ptr<CloudServerProcess>> servers;
  std::unique_ptr<cloud_server::ServerTokens> tokens;
};

TEST_P(CloudServerFailureRunTest, NothingAcknowledgedIsLostAndEveryWatchSeesEveryCommitInOrder) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::unique_ptr<Member>> members;
    for (int m = 0; m < kMembers; ++m) members.push_back(newMember("r" + std::to_string(run) + "m" + std::to_string(m)));
    ASSERT_TRUE(runLoopUntil([&] {
      return std::all_of(members.begin(), members.end(), [](const auto& member) {
        return std::all_of(member->seen.begin(), member->seen.end(), [](const Seen& seen) {
          return !seen.noteCounts.empty() || !seen.errors.empty();
        });
      });
    }));

    bool disruptionOver = false;
    std::vector<QCoro::Task<void>> writers;
    for (auto& member : members) {
      member->disruptionOver = &disruptionOver;
      writers.push_back(writeNotes(*member));
    }
    // The disruption comes once this many writes of all members were acknowledged.
    const int after = std::uniform_int_distribution<int>(0, kMembers * kLeastWrites)(random);
    SCOPED_TRACE("disrupted after " + std::to_string(after) + " writes");
    const auto acknowledged = [&] {
      int sum = 0;
      for (const auto& member : members) sum += member->acknowledged;
      return sum;
    };
    const auto allDone = [&] {
      return std::all_of(members.begin(), members.end(), [](const auto& member) { return member->done; });
    };
    ASSERT_TRUE(runLoopUntil([&] { return acknowledged() >= after || allDone(); }, std::chrono::minutes(2)));
    auto disruption = disrupt();
    ASSERT_TRUE(runLoopUntil(
        [&] {
          disruptionOver = disruption.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
          return allDone() && disruptionOver;
        },
        std::chrono::minutes(2)));
    EXPECT_EQ(disruption.get(), "");
    std::size_t failures = 0;
    for (const auto& member : members) failures += member->codes.size();
    std::cout << "run " << run << ": disrupted after " << after << " writes, " << acknowledged()
              << " acknowledged, " << failures << " failed requests met\n";

    for (auto& member : members) {
      SCOPED_TRACE(member->uid);
      EXPECT_EQ(member->gaveUp, "");
      for (const auto& code : member->codes) EXPECT_EQ(code, cloud_code::unavailable);
      // Each of its notes and objects is there once, as written.
      auto& reader = *member->stores[1];
      const auto notes = await(reader.getCollection(member->notes()));
      std::vector<std::int64_t> values;
      for (const auto& note : notes.documents) values.push_back(*note.data.find("n")->asInt());
      const int written = member->acknowledged;
      EXPECT_GE(written, kLeastWrites);
      std::vector<std::int64_t> expected(static_cast<std::size_t>(written));
      std::iota(expected.begin(), expected.end(), 0);
      EXPECT_EQ(values, expected);
      for (int n = 0; n < written; ++n) {
        EXPECT_EQ(await(member->objects[0]->get(member->object(n), 1 << 20)), objectBytes(member->uid, n)) << n;
      }
      // Every watch, on either server, saw each commit once and in order.
      for (std::size_t s = 0; s < member->seen.size(); ++s) {
        SCOPED_TRACE("watched through server " + std::to_string(s));
        const auto& seen = member->seen[s];
        ASSERT_TRUE(runLoopUntil([&] {
          return !seen.errors.empty() ||
                 (!seen.marks.empty() && seen.marks.back() == written - 1 &&
                  seen.noteCounts.back() == static_cast<std::size_t>(written));
        }));
        EXPECT_TRUE(seen.errors.empty()) << seen.errors.front();
        EXPECT_EQ(seen.marks, expected);
        std::vector<std::size_t> counts(static_cast<std::size_t>(written) + 1);
        std::iota(counts.begin(), counts.end(), 0);
        EXPECT_EQ(seen.noteCounts, counts);
      }
    }
    for (auto& member : members) {
      member->listeners.clear();
      for (auto& store : member->stores) await(store->shutdown());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Disruptions, CloudServerFailureRunTest,
                         ::testing::Values(Disruption::restart, Disruption::listenerCut),
                         [](const ::testing::TestParamInfo<Disruption>& info) {
                           return info.param == Disruption::restart ? std::string("DatabaseRestart")
                                                                    : std::string("ListenerCut");
                         });

}  // namespace
}  // namespace quorvane::cloud
