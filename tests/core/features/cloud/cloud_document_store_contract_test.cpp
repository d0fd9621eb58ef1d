/*
 * Runs the same expectations on reads, writes, batches, transactions and queries once for each
 * kind of cloud, through the common store interface, so a difference between the two shows up as a
 * failure under one backend's name. Test bodies drive the asynchronous calls to their end with
 * await, and compare the code of an expected failure. Queries are checked against id lists written
 * by hand and, on random documents, against a plain in-memory evaluation of the same query.
 * Contention is provoked by writing to a document behind the transaction that has read it, or by
 * holding two clients at a gate until both have read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/async/completer.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"

// What every document store promises (docs/cloud.md), run against the embedded cloud and against quorvane-server
// through the app's HTTP client alike.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;
using testing::CloudBackendKind;
using testing::failureCode;

// The backend is a member of the base class, so it is fully built before this reference is bound
// to its store.
class CloudDocumentStoreContractTest : public testing::CloudContractTest {
 protected:
  CloudDocumentStore& store = backend.store();

  DocumentSnapshot read(const std::string& path) { return await(store.get(path)); }
};

// Each test is listed twice, with the suffix Embedded or Server from the name function.
INSTANTIATE_TEST_SUITE_P(Clouds, CloudDocumentStoreContractTest,
                         ::testing::Values(CloudBackendKind::embedded, CloudBackendKind::server),
                         testing::cloudBackendName);

// The query's meaning written out plainly, for comparison with the store.
std::vector<std::string> bruteForce(const std::vector<std::pair<std::string, CloudMap>>& docs, const CloudQuery& q) {
  // The steps run in the order filter, sort, cursor, limit. The limit has to come last: applied
  // before the cursor, it would count documents of earlier pages.
  std::vector<std::pair<std::string, CloudMap>> kept;
  for (const auto& [id, data] : docs) {
    bool ok = true;
    for (const auto& f : q.filters) {
      const CloudValue* v = data.find(f.field);
      // A document without the filtered field matches no filter on it. A stored null is different:
      // the field is there and can equal a null filter value.
      if (v == nullptr) ok = false;
      else if (f.op == CloudQuery::Op::equal) ok = ok && cloudValuesMatch(*v, f.value);
      else if (f.op == CloudQuery::Op::in) {
        bool any = false;
        // The filter value is dereferenced as a list without a check, so an `in` filter must carry
        // a list.
        for (const auto& option : *f.value.asList()) any = any || cloudValuesMatch(*v, option);
        ok = ok && any;
      } else if (f.op == CloudQuery::Op::arrayContains) {
        bool any = false;
        // A stored value that is not a list contains nothing, so the document is left out.
        if (v->asList())
          for (const auto& item : *v->asList()) any = any || cloudValuesMatch(item, f.value);
        ok = ok && any;
      } else {
        // Greater-than holds between numbers alone, integers and doubles mixed: text, lists or
        // null on either side make it false.
        ok = ok && v->number() && f.value.number() && *v->number() > *f.value.number();
      }
    }
    // Documents without the order field are left out of an ordered query. The comparison below
    // also dereferences that field, so they must be gone before the sort.
    if (q.orderBy && data.find(q.orderBy->field) == nullptr) ok = false;
    if (ok) kept.emplace_back(id, data);
  }
  const auto less = [&](const auto& a, const auto& b) {
    if (q.orderBy) {
      // Equal values are ordered by id, in the same direction as the order itself: with a
      // descending order and equal scores, "d2_1" comes before "d1_0". This makes the order total,
      // which paging needs.
      const int c = compareCloudValues(*a.second.find(q.orderBy->field), *b.second.find(q.orderBy->field));
      if (c != 0) return q.orderBy->descending ? c > 0 : c < 0;
      return q.orderBy->descending ? a.first > b.first : a.first < b.first;
    }
    return a.first < b.first;
  };
  std::sort(kept.begin(), kept.end(), less);
  std::vector<std::string> ids;
  // Without a cursor the page starts at once. With one, entries are skipped until the first that
  // sorts strictly after it, so the cursor's own document is not repeated; from there on the list
  // is sorted and no further check is needed.
  bool started = !q.startAfter;
  for (const auto& entry : kept) {
    if (!started) {
      std::pair<std::string, CloudMap> cursor{q.startAfter->id, q.startAfter->data};
      started = less(cursor, entry);
      if (!started) continue;
    }
    // The limit is tested before an id is added, so a limit of 0 gives an empty page.
    if (q.limit && ids.size() >= *q.limit) break;
    ids.push_back(entry.first);
  }
  return ids;
}

TEST_P(CloudDocumentStoreContractTest, ValuesRoundTripThroughTheStoreWithKindsOrderAndMicroseconds) {
  // The last digit of the timestamp is a single microsecond, which storage in milliseconds would
  // lose. "b" is an integer and "a" a double of the same value, so a store that merges the number
  // kinds is noticed.
  const CloudMap fields{{"b", 1}, {"a", 1.0}, {"when", CloudTimestamp{1'700'000'000'000'001}},
                        {"m", CloudMap{{"y", true}, {"x", nullptr}}}};
  await(store.set("users/u1/things/t", fields));
  const auto doc = read("users/u1/things/t");
  ASSERT_TRUE(doc.exists);
  EXPECT_EQ(doc.id, "t");
  EXPECT_EQ(doc.data, fields);
  // Shows that the comparison above is strict: the same fields with "b" as a double count as
  // different.
  EXPECT_NE(doc.data, (CloudMap{{"b", 1.0}, {"a", 1.0}, {"when", CloudTimestamp{1'700'000'000'000'001}},
                                {"m", CloudMap{{"y", true}, {"x", nullptr}}}}));
}

TEST_P(CloudDocumentStoreContractTest, WritesMergeUpdateAndDeleteAsCallersRelyOn) {
  await(store.set("users/u1/s/a", {{"keep", "k"}, {"nested", CloudMap{{"x", 1}, {"y", 2}}}, {"change", 1}}));
  // Merging goes into nested maps: "y" changes to 3 while "x" beside it stays, where a plain set
  // would have replaced all of "nested".
  await(store.merge("users/u1/s/a", {{"change", 2}, {"nested", CloudMap{{"y", 3}}}, {"added", true}}));
  EXPECT_EQ(read("users/u1/s/a").data,
            (CloudMap{{"keep", "k"}, {"nested", CloudMap{{"x", 1}, {"y", 3}}}, {"change", 2}, {"added", true}}));

  // In an update, a dotted key reaches inside a map, so "nested.z" adds to "nested" without
  // touching "x" and "y". A null is stored as a value and does not remove the field.
  await(store.update("users/u1/s/a", {{"nested.z", 4}, {"keep", nullptr}}));
  EXPECT_EQ(read("users/u1/s/a").data,
            (CloudMap{{"keep", nullptr}, {"nested", CloudMap{{"x", 1}, {"y", 3}, {"z", 4}}}, {"change", 2}, {"added", true}}));

  // An update needs an existing document and must not create one; the merge at the end of this
  // test does create its document.
  EXPECT_EQ(failureCode(store.update("users/u1/s/missing", {{"a", 1}})), cloud_code::notFound);
  EXPECT_FALSE(read("users/u1/s/missing").exists);

  await(store.remove("users/u1/s/a"));
  await(store.remove("users/u1/s/a"));  // absent: no error
  EXPECT_FALSE(read("users/u1/s/a").exists);

  await(store.merge("users/u1/s/new", {{"a", 1}}));
  EXPECT_EQ(read("users/u1/s/new").data, (CloudMap{{"a", 1}}));
}

TEST_P(CloudDocumentStoreContractTest, ABatchWritesEverythingOrNothing) {
  await(store.set("users/u1/s/a", {{"v", 1}}));
  std::vector<CloudWrite> batch{CloudWrite::setDocument("users/u1/s/a", {{"v", 2}}),
                                CloudWrite::setDocument("users/u1/s/b", {{"v", 2}}),
                                CloudWrite::updateDocument("users/u1/s/missing", {{"v", 2}})};
  // The third write fails because its document is missing, and the two valid writes before it must
  // leave no trace: "a" keeps 1 and "b" does not appear.
  EXPECT_EQ(failureCode(store.commit(batch)), cloud_code::notFound);
  EXPECT_EQ(read("users/u1/s/a").data, (CloudMap{{"v", 1}}));
  EXPECT_FALSE(read("users/u1/s/b").exists);

  batch.pop_back();
  batch.push_back(CloudWrite::updateDocument("users/u1/s/b", {{"w", 3}}));  // builds on the set before it
  await(store.commit(batch));
  EXPECT_EQ(read("users/u1/s/b").data, (CloudMap{{"v", 2}, {"w", 3}}));
}

TEST_P(CloudDocumentStoreContractTest, BadInputIsRefusedAsInvalidArgument) {
  // The last path is built with its length of 14, because a plain literal would end at the NUL and
  // turn into the valid "users/u1/s/a". "users/u1/s" is refused because it names a collection, not
  // a document.
  const std::vector<std::string> badPaths{"", "users/u1/s/", "users/u1/s/.", "users/u1/s/..", "users//s/a",
                                          "users/u1/s", "/users/u1/s/a", std::string("users/u1/s/a\0b", 14)};
  for (const auto& path : badPaths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failureCode(store.set(path, {{"a", 1}})), cloud_code::invalidArgument);
    EXPECT_EQ(failureCode(store.get(path)), cloud_code::invalidArgument);
  }
  // The path helper throws at once instead of returning a failing task. An id such as "a/b" would
  // add a segment and so point to another place.
  for (const auto* id : {"", ".", "..", "a/b"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(cloudDocumentPath("users/u1/s", id), CloudException);
  }

  // Finds the edge of the `in` limit: the 30 options 0 to 29 are accepted, and one more is
  // refused.
  CloudList thirty;
  for (int i = 0; i < 30; ++i) thirty.emplace_back(i);
  CloudQuery fine;
  fine.collection = "users/u1/s";
  fine.where("v", CloudQuery::Op::in, thirty);
  EXPECT_NO_THROW(await(store.query(fine)));
  CloudList thirtyOne = thirty;
  thirtyOne.emplace_back(30);
  CloudQuery tooMany;
  tooMany.collection = "users/u1/s";
  tooMany.where("v", CloudQuery::Op::in, thirtyOne);
  EXPECT_EQ(failureCode(store.query(tooMany)), cloud_code::invalidArgument);

  // Two range filters on different fields are refused, although each would be valid alone.
  CloudQuery twoRanges;
  twoRanges.collection = "users/u1/s";
  twoRanges.where("a", CloudQuery::Op::greaterThan, 1).where("b", CloudQuery::Op::greaterThan, 1);
  EXPECT_EQ(failureCode(store.query(twoRanges)), cloud_code::invalidArgument);

  // No write to this document has succeeded in this test, yet the code is not notFound: the empty
  // field list is refused before the missing document matters.
  EXPECT_EQ(failureCode(store.update("users/u1/s/a", {})), cloud_code::invalidArgument);
}

TEST_P(CloudDocumentStoreContractTest, ATransactionReadsThenWritesAndAFailingBodyWritesNothing) {
  await(store.set("users/u1/s/counter", {{"n", 1}}));
  await(store.runTransaction([](CloudTransaction& tx) -> QCoro::Task<void> {
    const auto doc = co_await tx.get("users/u1/s/counter");
    tx.set("users/u1/s/counter", {{"n", *doc.data.find("n")->asInt() + 1}});
    tx.set("users/u1/s/log", {{"at", CloudValue::serverTime()}});
  }));
  EXPECT_EQ(read("users/u1/s/counter").data, (CloudMap{{"n", 2}}));

  // The body's own exception type comes out of runTransaction, not wrapped in a cloud error. The
  // unreachable co_return makes the lambda a coroutine; without it the exception would be thrown
  // by the call itself instead of being carried by the task.
  EXPECT_THROW(await(store.runTransaction([](CloudTransaction& tx) -> QCoro::Task<void> {
                 tx.set("users/u1/s/counter", {{"n", 100}});
                 throw std::runtime_error("body failed");
                 co_return;
               })),
               std::runtime_error);
  EXPECT_EQ(read("users/u1/s/counter").data, (CloudMap{{"n", 2}}));

  // Reads have to come before writes within a transaction. The late read ends the transaction with
  // an error, and the write made before it is dropped too.
  const auto readAfterWrite = failureCode(store.runTransaction([](CloudTransaction& tx) -> QCoro::Task<void> {
    tx.set("users/u1/s/counter", {{"n", 100}});
    co_await tx.get("users/u1/s/counter");
  }));
  EXPECT_EQ(readAfterWrite, cloud_code::invalidArgument);
  EXPECT_EQ(read("users/u1/s/counter").data, (CloudMap{{"n", 2}}));
}

TEST_P(CloudDocumentStoreContractTest, ContentionRerunsTheBodyAndGivesUpAfterFiveRuns) {
  await(store.set("users/u1/s/c", {{"n", 0}}));
  // A body that changes what it read behind its own back contends on every run.
  int runs = 0;
  // The body gets the store as a pointer and the counter by reference; both outlive it, since the
  // test waits for the transaction to end.
  auto* s = &store;
  const auto code = failureCode(store.runTransaction([&runs, s](CloudTransaction& tx) -> QCoro::Task<void> {
    ++runs;
    co_await tx.get("users/u1/s/c");
    // g++ 12: a braced temporary inside co_await is destroyed twice; name it.
    CloudMap changed{{"n", runs}};
    // This write goes through the store, not through tx, so it takes effect at once and makes the
    // version just read out of date before the transaction commits.
    auto writing = s->set("users/u1/s/c", std::move(changed));
    co_await std::move(writing);
    tx.set("users/u1/s/c", {{"n", -1}});
  }));
  // The code tells the caller that the attempts ran out. The document then holds 5, the outside
  // write of the fifth run, and the transaction's own -1 was never stored.
  EXPECT_EQ(code, cloud_code::aborted);
  EXPECT_EQ(runs, EmbeddedDocumentStore::kMaxTransactionAttempts);
  EXPECT_EQ(read("users/u1/s/c").data, (CloudMap{{"n", 5}}));

  // Contending only on the first run: the rerun sees the new value and commits.
  runs = 0;
  await(store.runTransaction([&runs, s](CloudTransaction& tx) -> QCoro::Task<void> {
    ++runs;
    const auto doc = co_await tx.get("users/u1/s/c");
    // The first run reads 5 and is overtaken by the outside write of 10. The second run reads 10
    // and commits 11; a commit based on the first read would have left 6.
    if (runs == 1) {
      CloudMap changed{{"n", 10}};
      auto writing = s->set("users/u1/s/c", std::move(changed));
      co_await std::move(writing);
    }
    tx.set("users/u1/s/c", {{"n", *doc.data.find("n")->asInt() + 1}});
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(read("users/u1/s/c").data, (CloudMap{{"n", 11}}));
}

TEST_P(CloudDocumentStoreContractTest, QueriesOnRandomDocumentsMatchABruteForceFilterAndSort) {
  // The fixed seed repeats the same sequence of numbers on every run, so a failing round can be
  // reproduced.
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The ranges are small on purpose for the checks: integers 0 to 4, doubles from 0 to 4.5 in half
  // steps and four letters collide often, also across kinds, as 2 and 2.0 do.
  const auto randomScalar = [&]() -> CloudValue {
    switch (pick(3)) {
      case 0: return std::int64_t{pick(5)};
      case 1: return pick(5) + 0.5 * pick(2);
      default: return std::string(1, static_cast<char>('a' + pick(4)));
    }
  };
  std::vector<std::pair<std::string, CloudMap>> docs;
  std::vector<CloudWrite> writes;
  for (int i = 0; i < 120; ++i) {
    CloudMap data;
    // Some documents lack fields, so ordering must leave them out.
    if (pick(5) != 0) data.set("score", std::int64_t{pick(8)});
    if (pick(4) != 0) data.set("kind", randomScalar());
    CloudList tags;
    // A list has up to three tags and may hold the same one twice; the document must still appear
    // once in the result.
    for (int t = pick(4); t > 0; --t) tags.push_back(std::string(1, static_cast<char>('p' + pick(4))));
    data.set("tags", tags);
    // The random part makes the id order differ from the order of writing, and the running index
    // keeps ids unique.
    const auto id = "d" + std::to_string(pick(1000)) + "_" + std::to_string(i);
    docs.emplace_back(id, data);
    writes.push_back(CloudWrite::setDocument("users/u1/race/" + id, data));
  }
  await(store.commit(writes));

  for (int round = 0; round < 200; ++round) {
    CloudQuery q;
    q.collection = "users/u1/race";
    // The value 4 matches none of the cases below and leaves the query without a filter.
    const int filterKind = pick(5);
    if (filterKind == 0) q.where("kind", CloudQuery::Op::equal, randomScalar());
    if (filterKind == 1) q.where("kind", CloudQuery::Op::in, CloudList{randomScalar(), randomScalar(), randomScalar()});
    if (filterKind == 2) q.where("tags", CloudQuery::Op::arrayContains, std::string(1, static_cast<char>('p' + pick(4))));
    const bool range = filterKind == 3;
    if (range) q.where("score", CloudQuery::Op::greaterThan, std::int64_t{pick(8)});
    // A range filter always comes with an order on its own field; other queries are ordered in
    // about two rounds of three and otherwise come by id.
    if (range || pick(3) != 0) q.order("score", pick(2) == 0);
    if (pick(2) == 0) q.take(static_cast<std::size_t>(pick(15)));
    const auto firstPage = await(store.query(q));
    // The cursor is a document the same query has just returned, so the second query continues
    // inside its own result. An empty page is ruled out first, because pick(0) would divide by
    // zero.
    if (!firstPage.documents.empty() && pick(2) == 0) {
      q.after(firstPage.documents[static_cast<std::size_t>(pick(static_cast<int>(firstPage.documents.size())))]);
    }
    const auto result = await(store.query(q));
    std::vector<std::string> ids;
    for (const auto& doc : result.documents) ids.push_back(doc.id);
    ASSERT_EQ(ids, bruteForce(docs, q)) << "round " << round;
  }
}

// Several filters at once over a collection where some filters allow nearly every document and others few, so
// that pages are read both from a narrow filter's documents and in the order's own sequence with every filter
// checked per document; values of every indexed kind, and a few the index cannot place.
TEST_P(CloudDocumentStoreContractTest, QueriesWithSeveralFiltersMatchABruteForceFilterAndSort) {
  std::mt19937 random(20261218);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto randomScalar = [&]() -> CloudValue {
    switch (pick(7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return std::int64_t{pick(3)};
      case 3: return pick(3) + 0.5;
      case 4: return CloudTimestamp{std::int64_t{pick(3)} * 1'000'000};
      case 5: return std::string(700, static_cast<char>('a' + pick(2)));  // longer than the index holds
      default: return std::string(1, static_cast<char>('a' + pick(3)));
    }
  };
  std::vector<std::pair<std::string, CloudMap>> docs;
  std::vector<CloudWrite> writes;
  // The commit is awaited before the list is cleared for the next batch. The 700 documents go out
  // as one batch of 400 and a last one of 300.
  const auto flush = [&] {
    await(store.commit(writes));
    writes.clear();
  };
  for (int i = 0; i < 700; ++i) {
    CloudMap data;
    if (pick(10) != 0) data.set("score", std::int64_t{pick(40)});
    // Nearly every document is public and in the wide band; fewer hold each kind.
    data.set("public", pick(20) != 0);
    data.set("band", pick(30) == 0 ? randomScalar() : CloudValue(std::string("wide")));
    if (pick(3) != 0) data.set("kind", randomScalar());
    CloudList tags;
    for (int t = pick(3); t > 0; --t) tags.push_back(std::string(1, static_cast<char>('p' + pick(3))));
    data.set("tags", tags);
    const auto id = "d" + std::to_string(pick(1000)) + "_" + std::to_string(i);
    docs.emplace_back(id, data);
    writes.push_back(CloudWrite::setDocument("users/u1/board/" + id, data));
    if (writes.size() == 400) flush();
  }
  flush();

  for (int round = 0; round < 120; ++round) {
    CloudQuery q;
    q.collection = "users/u1/board";
    // About three rounds in four ask for the public documents, which are nearly all of them; the
    // others ask for the roughly one in twenty that are not.
    q.where("public", CloudQuery::Op::equal, pick(4) != 0);
    if (pick(2) == 0) q.where("band", CloudQuery::Op::in, CloudList{std::string("wide"), randomScalar()});
    switch (pick(4)) {
      case 0: q.where("kind", CloudQuery::Op::equal, randomScalar()); break;
      case 1: q.where("kind", CloudQuery::Op::in, CloudList{randomScalar(), randomScalar()}); break;
      case 2: q.where("tags", CloudQuery::Op::arrayContains, std::string(1, static_cast<char>('p' + pick(3)))); break;
      default: break;
    }
    // Every query here has an order and a limit of 1 to 30, so the documents without a score,
    // about one in ten, must be missing from all results.
    q.order("score", pick(2) == 0).take(static_cast<std::size_t>(1 + pick(30)));
    const auto firstPage = await(store.query(q));
    if (!firstPage.documents.empty() && pick(2) == 0) {
      q.after(firstPage.documents[static_cast<std::size_t>(pick(static_cast<int>(firstPage.documents.size())))]);
    }
    const auto result = await(store.query(q));
    std::vector<std::string> ids;
    for (const auto& doc : result.documents) ids.push_back(doc.id);
    ASSERT_EQ(ids, bruteForce(docs, q)) << "round " << round;
  }
}

TEST_P(CloudDocumentStoreContractTest, EdgeValuesKeepTheirKindAndBits) {
  // Each value sits where a detour through text or another number type would change it: integers
  // beyond the exact range of a double, 3.0 that could return as 3, the smallest positive double,
  // and strings whose NUL or non-UTF-8 bytes could be cut or replaced.
  const std::vector<std::pair<std::string, CloudValue>> cases{
      {"largest integer", std::numeric_limits<std::int64_t>::max()},
      {"smallest integer", std::numeric_limits<std::int64_t>::min()},
      {"integral double", 3.0},
      {"negative zero", -0.0},
      {"tiny double", 5e-324},
      {"huge double", 1.7976931348623157e308},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"minus infinity", -std::numeric_limits<double>::infinity()},
      {"text with NUL", std::string("a\0b", 3)},
      {"bytes that are not UTF-8", std::string("\xff\xfe")},
      {"text with quotes and escapes", std::string("\"{}\\\n\u00e9\U0001F3C1")},
      {"timestamp before 1970", CloudTimestamp{-1'234'567}},
      {"empty list and map", CloudList{CloudList{}, CloudMap{}}},
      {"map in its written order", CloudMap{{"z", 1}, {"a", 2}, {"m", CloudMap{{"y", nullptr}, {"b", false}}}}},
  };
  for (const auto& [label, value] : cases) {
    SCOPED_TRACE(label);
    // The field name contains a NUL as well, kept by the explicit length of 4, so names are tested
    // along with values.
    await(store.set("users/u1/edge/v", {{"value", value}, {std::string("key\0", 4) + label, true}}));
    const auto stored = read("users/u1/edge/v");
    const auto* back = stored.data.find("value");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind(), value.kind());
    // -0.0 and 0.0 compare equal as doubles, so the sign bit is compared separately.
    if (const auto* number = value.asDouble()) {
      EXPECT_EQ(std::signbit(*back->asDouble()), std::signbit(*number));
    }
    EXPECT_EQ(stored.data, (CloudMap{{"value", value}, {std::string("key\0", 4) + label, true}}));
  }
  // NaN is not equal to itself as a double, so it is kept out of the table and checked with isnan.
  await(store.set("users/u1/edge/nan", {{"value", std::nan("")}}));
  EXPECT_TRUE(std::isnan(*read("users/u1/edge/nan").data.find("value")->asDouble()));
}

TEST_P(CloudDocumentStoreContractTest, ServerTimeMarkersTakeTheCommitTimeAtAnyDepth) {
  await(store.set("users/u1/s/a", {{"at", CloudValue::serverTime()},
                                   {"deep", CloudMap{{"list", CloudList{CloudValue::serverTime()}}}}}));
  const auto doc = read("users/u1/s/a");
  ASSERT_TRUE(doc.exists);
  // Both markers, the one at the top and the one in a list inside a map, must become exactly the
  // document's update time, so one commit has one time.
  EXPECT_EQ(*doc.data.find("at")->asTimestamp(), doc.updateTime);
  EXPECT_EQ(doc.data.find("deep")->asMap()->find("list")->asList()->front(), CloudValue(doc.updateTime));
  EXPECT_FALSE(read("users/u1/s/missing").exists);
  EXPECT_EQ(read("users/u1/s/missing").updateTime, CloudTimestamp{});
}

TEST_P(CloudDocumentStoreContractTest, QueriesOrderKindsPageAndNarrowAsDocumented) {
  std::vector<CloudWrite> writes;
  // "v" has a different kind in almost every document, and the ids name it. "int1" and "real1"
  // hold equal numbers to test ties, and "none" has no "v" at all.
  const std::vector<std::pair<std::string, CloudMap>> docs{
      {"null", {{"v", nullptr}, {"tags", CloudList{"x"}}}},
      {"bool", {{"v", true}}},
      {"int1", {{"v", 1}, {"tags", CloudList{"x", 1}}}},
      {"real1", {{"v", 1.0}}},
      {"real15", {{"v", 1.5}, {"tags", CloudList{1.0}}}},
      {"time", {{"v", CloudTimestamp{5}}}},
      {"text", {{"v", "b"}}},
      {"list", {{"v", CloudList{1}}}},
      {"map", {{"v", CloudMap{{"k", 1}}}}},
      {"none", {{"w", 1}}},
  };
  for (const auto& [id, data] : docs) writes.push_back(CloudWrite::setDocument("users/u1/q/" + id, data));
  await(store.commit(writes));

  // The query is taken by value, so setting the collection changes this copy alone.
  const auto ids = [&](CloudQuery query) {
    query.collection = "users/u1/q";
    std::vector<std::string> out;
    for (const auto& doc : await(store.query(query)).documents) out.push_back(doc.id);
    return out;
  };
  using Op = CloudQuery::Op;
  using Ids = std::vector<std::string>;
  // The kinds sort as null, boolean, number, timestamp, text, list, map. The two ones tie and
  // follow their ids, and "none" is left out because it lacks the field.
  EXPECT_EQ(ids(CloudQuery{}.order("v")),
            (Ids{"null", "bool", "int1", "real1", "real15", "time", "text", "list", "map"}));
  EXPECT_EQ(ids(CloudQuery{}.order("v", true).take(3)), (Ids{"map", "list", "text"}));
  // Equality in a filter ignores the number kind, so 1.0 finds the integer as well, unlike the
  // strict comparison of whole documents. Without an order the ids come back sorted.
  EXPECT_EQ(ids(CloudQuery{}.where("v", Op::equal, 1.0)), (Ids{"int1", "real1"}));
  EXPECT_EQ(ids(CloudQuery{}.where("v", Op::equal, nullptr)), (Ids{"null"}));
  EXPECT_EQ(ids(CloudQuery{}.where("v", Op::in, CloudList{1, "b", CloudMap{{"k", 1}}})), (Ids{"int1", "map", "real1", "text"}));
  EXPECT_EQ(ids(CloudQuery{}.where("tags", Op::arrayContains, 1)), (Ids{"int1", "real15"}));
  EXPECT_EQ(ids(CloudQuery{}.where("tags", Op::arrayContains, "x")), (Ids{"int1", "null"}));
  // The limit value itself is excluded, and so are the timestamp, text, list and map, although
  // they sort after every number.
  EXPECT_EQ(ids(CloudQuery{}.where("v", Op::greaterThan, 1).order("v")), (Ids{"real15"}));
  EXPECT_EQ(ids(CloudQuery{}.where("v", Op::equal, CloudList{1})), (Ids{"list"}));

  CloudQuery firstPage;
  firstPage.collection = "users/u1/q";
  firstPage.order("v").take(3);
  const auto first = await(store.query(firstPage));
  ASSERT_EQ(first.documents.size(), 3u);
  // The first page ends at "int1", whose value equals that of "real1". The next page must start
  // with "real1": a cursor that compared values alone would skip it.
  EXPECT_EQ(ids(CloudQuery{}.order("v").after(first.documents.back()).take(3)), (Ids{"real1", "real15", "time"}));
}

TEST_P(CloudDocumentStoreContractTest, InterleavedTransactionsOnOneVersionCommitOneAndRerunTheOther) {
  const auto other = backend.otherStore();
  Completer<void> gate;
  // The lambda captures nothing and takes everything as parameters, which are copied into the
  // coroutine's frame, so the task does not depend on the closure object.
  const auto bump = [](CloudDocumentStore* target, SharedFuture<void> gate, int* runs) -> QCoro::Task<void> {
    CloudDocumentStore::TransactionBody body = [gate, runs](CloudTransaction& tx) -> QCoro::Task<void> {
      const auto doc = co_await tx.get("users/u1/s/counter");
      ++*runs;  // counted once the read is back, so the gate opens only after both first reads
      // Only a first run waits at the gate, with its read already made; a rerun goes straight on
      // to its write.
      if (*runs == 1) co_await gate.wait();
      const std::int64_t n = doc.exists ? *doc.data.find("n")->asInt() : 0;
      tx.set("users/u1/s/counter", {{"n", n + 1}});
    };
    auto running = target->runTransaction(std::move(body));
    co_await std::move(running);
  };
  int mineRuns = 0;
  int theirRuns = 0;
  auto mine = bump(&store, gate.future(), &mineRuns);
  auto theirs = bump(other.get(), gate.future(), &theirRuns);
  // Nothing can commit before this point, as both bodies are held at the gate after reading the
  // missing document.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return mineRuns == 1 && theirRuns == 1; }));
  gate.complete();  // both have read the missing document; now both commit
  await(std::move(mine));
  await(std::move(theirs));
  // Both first runs computed 1 from the missing document. The result 2 shows that the later one
  // was not allowed to overwrite the earlier: it ran again, read 1 and added to it.
  EXPECT_EQ(read("users/u1/s/counter").data, (CloudMap{{"n", 2}}));
  EXPECT_EQ(mineRuns + theirRuns, 3);  // one committed at once, the other ran again
}


}  // namespace
}  // namespace quorvane::cloud
