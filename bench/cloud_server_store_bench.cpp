// The server's document store on PostgreSQL, called directly (no HTTP): a document of 100,000 fields committed
// (goal: well under a second), and one of 10,000, as many as the field index takes rows for; the large one read
// back, and eight such commits at once, each into a document of its own. The store runs on a throwaway cluster
// of this program, as in the tests. And what a document watch learns of a document of three fields, each a map of
// 240,000 keys, before its read (what it may be refused by: goal, a small part of the read), against the read.
#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_schema.h"
#include "server/cloud/watch_memory.h"
#include "server/postgres/pg_database.h"
#include "tests/support/postgres_cluster.h"

using namespace quorvane;
using namespace quorvane::cloud;

namespace {

constexpr int kFields = 100'000;
constexpr int kAtOnce = 8;
constexpr const char* kDatabase = "cloud_store_bench";

struct Store {
  std::unique_ptr<testing::PostgresCluster> cluster = testing::PostgresCluster::startOwn();
  std::unique_ptr<pg::PgPool> pool;
  std::unique_ptr<cloud_server::PgCloudDocuments> documents;

  Store() {
    if (!cluster->started()) return;
    cluster->createDatabase(kDatabase);
    pg::PgConnection connection(cluster->conninfo(kDatabase));
    cloud_server::initCloudSchema(connection);
    pool = std::make_unique<pg::PgPool>(cluster->conninfo(kDatabase), kAtOnce);
    documents = std::make_unique<cloud_server::PgCloudDocuments>(*pool);
  }
};

Store& store() {
  static Store shared;
  return shared;
}

// Fields of short keys and small numbers, as a flooding member would send them.
CloudMap manyFields(int count = kFields) {
  CloudMap map;
  for (int i = 0; i < count; ++i) map.set("f" + std::to_string(i), CloudValue(std::int64_t{i}));
  return map;
}

void commitOne(const std::string& path, const CloudMap& data) {
  store().documents->commit({CloudWrite::setDocument(path, data)}, {}, cloud_server::CloudCaller::server());
}

void BM_StoreCommitOfManyFields(benchmark::State& state) {
  if (!store().documents) return state.SkipWithError("PostgreSQL did not start");
  const auto data = manyFields(static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) commitOne("bench/d" + std::to_string(round++ % 2), data);
}
BENCHMARK(BM_StoreCommitOfManyFields)->Arg(kFields)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

void BM_StoreReadOfAHundredThousandFields(benchmark::State& state) {
  if (!store().documents) return state.SkipWithError("PostgreSQL did not start");
  commitOne("bench/read", manyFields());
  for (auto _ : state) {
    const auto read = store().documents->get("bench/read", cloud_server::CloudCaller::server());
    if (read.snapshot.data.size() != kFields) return state.SkipWithError("the document read back differs");
  }
}
BENCHMARK(BM_StoreReadOfAHundredThousandFields)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

void BM_StoreEightCommitsOfAHundredThousandFieldsAtOnce(benchmark::State& state) {
  if (!store().documents) return state.SkipWithError("PostgreSQL did not start");
  const auto data = manyFields();
  for (auto _ : state) {
    std::vector<std::future<void>> commits;
    for (int i = 0; i < kAtOnce; ++i) {
      commits.push_back(std::async(std::launch::async, [&, i] { commitOne("bench/at" + std::to_string(i), data); }));
    }
    for (auto& commit : commits) commit.get();
  }
}
BENCHMARK(BM_StoreEightCommitsOfAHundredThousandFieldsAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Three fields, each a map of 240,000 short keys: 13 MB as text, about 100 MB decoded.
const std::string& nestedWideDocument() {
  static const std::string path = [] {
    CloudMap data;
    for (int field = 0; field < 3; ++field) data.set("m" + std::to_string(field), CloudValue(manyFields(240'000)));
    commitOne("bench/nested", data);
    return std::string("bench/nested");
  }();
  return path;
}

void BM_StoreWatchLeastOfANestedWideDocument(benchmark::State& state) {
  if (!store().documents) return state.SkipWithError("PostgreSQL did not start");
  const auto& path = nestedWideDocument();
  pg::PgConnection connection(store().cluster->conninfo(kDatabase));
  for (auto _ : state) {
    const auto stored = cloud_server::storedSizeForWatch(connection, path);
    const auto nested = cloud_server::nestedEntriesForWatch(connection, path);
    if (!stored || !nested || nested->mapKeys != 3 * 240'000) return state.SkipWithError("the nested keys were not counted");
    benchmark::DoNotOptimize(cloud_server::leastDecodedBytesOfNested(*nested));
  }
}
BENCHMARK(BM_StoreWatchLeastOfANestedWideDocument)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

void BM_StoreWatchReadOfANestedWideDocument(benchmark::State& state) {
  if (!store().documents) return state.SkipWithError("PostgreSQL did not start");
  const auto& path = nestedWideDocument();
  pg::PgConnection connection(store().cluster->conninfo(kDatabase));
  for (auto _ : state) {
    const auto read = cloud_server::readDocumentForWatch(connection, path);
    benchmark::DoNotOptimize(cloud_server::decodedBytesOf(read.snapshot));
  }
}
BENCHMARK(BM_StoreWatchReadOfANestedWideDocument)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
