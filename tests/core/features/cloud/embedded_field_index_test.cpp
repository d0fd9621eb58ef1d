/*
 * Compares the store's query answers with a plain scan over thousands of randomly chosen
 * situations. Random writes and deletions build a small collection, random queries are put to the
 * store, and the same queries are worked out by filtering and paging the whole collection in
 * memory. The answers must be equal in content and in order. One test keeps changing the data
 * between rounds, the other strips the index from a closed database and lets the next open rebuild
 * it.
 */
#include "core/features/cloud/data/embedded_field_index.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "core/features/cloud/data/embedded_document_store.h"
#include "core/platform/database/database.h"
#include "tests/core/features/cloud/cloud_test_support.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;

// Queries answered through the field index must be exactly those of a scan: random documents whose fields
// mix kinds (text, numbers of both kinds, booleans, lists, absent), random filters and pages, compared with
// the plain query functions over the whole collection, through writes, deletions and a database from
// before the index.
class EmbeddedFieldIndexTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
  // The seed is fixed, and the generator's output is defined by the C++ standard, so a failing
  // query turns up again at the same number. Adding or moving a random call changes the data and
  // queries that follow it.
  std::mt19937 random{20261218};

  std::shared_ptr<EmbeddedCloud> cloud = EmbeddedCloud::open(folder);
  std::shared_ptr<EmbeddedDocumentStore> store =
      std::make_shared<EmbeddedDocumentStore>(cloud, EmbeddedDocumentStore::Access::backend);

  // Few distinct values, so filters often match. The integer 1, the floating 1.0 and true sit
  // close together on purpose: an index that mixes up kinds, or separates numbers a scan treats as
  // equal, gives a different answer.
  CloudValue someValue() {
    switch (random() % 8) {
      case 0: return "a";
      case 1: return "b";
      case 2: return "c";
      case 3: return std::int64_t{1};
      case 4: return 1.0;
      case 5: return true;
      case 6: return false;
      default: return CloudList{CloudValue("a"), CloudValue(true)};
    }
  }

  CloudMap someDocument() {
    CloudMap data;
    for (const char* field : {"k", "flag"}) {
      if (random() % 5 != 0) data.set(field, someValue());
    }
    if (random() % 4 != 0) {
      CloudList tags;
      // Between zero and three entries, so an empty list occurs, which differs from the field
      // being absent. An entry may itself be a list, and values may repeat within one document.
      for (int i = static_cast<int>(random() % 4); i > 0; --i) tags.push_back(someValue());
      data.set("tags", tags);
    }
    // Only the numbers 0 to 6 in both kinds, so many documents tie and the order among equals is
    // tested too. One document in six on average has no n at all.
    if (random() % 6 != 0) data.set("n", random() % 3 == 0 ? CloudValue(static_cast<double>(random() % 7)) : CloudValue(std::int64_t(random() % 7)));
    data.set("nested", CloudMap{{"k", someValue()}});
    return data;
  }

  void writeSome(int count) {
    for (int i = 0; i < count; ++i) {
      // With 60 possible ids, 120 steps return to the same documents, so index entries get
      // replaced and removed as well as added. A removal may also hit a document that does not
      // exist.
      const std::string path = "items/d" + std::to_string(random() % 60);
      if (random() % 7 == 0) {
        await(store->remove(path));
      } else {
        await(store->set(path, someDocument()));
      }
    }
  }

  CloudQuery someQuery(const std::vector<DocumentSnapshot>& all) {
    CloudQuery query;
    query.collection = "items";
    const char* fields[] = {"k", "flag", "tags", "nested.k"};
    // Counting down to and including zero gives one to three filters: a draw of 2 runs for 2, 1
    // and 0. The options of an in filter are counted the same way, so that list is never empty.
    for (int i = static_cast<int>(random() % 3); i >= 0; --i) {
      const char* field = fields[random() % 4];
      switch (random() % 3) {
        case 0: query.where(field, CloudQuery::Op::equal, someValue()); break;
        case 1: {
          CloudList options;
          for (int j = static_cast<int>(random() % 3); j >= 0; --j) options.push_back(someValue());
          query.where(field, CloudQuery::Op::in, options);
          break;
        }
        default: query.where(field, CloudQuery::Op::arrayContains, someValue());
      }
    }
    if (random() % 2 == 0) query.order("n", random() % 2 == 0);
    if (random() % 2 == 0) query.take(1 + random() % 5);
    // The page may start after any document of the collection, even one that fails the filters or
    // lacks n.
    if (!all.empty() && random() % 3 == 0) query.after(all[random() % all.size()]);
    return query;
  }

  void expectScanAnswers(int queries) {
    // The collection is read once and nothing is written during the loop, so the scan and the
    // store see the same data. A mismatch leaves this helper at once, with the query's number in
    // the message.
    const auto all = await(store->getCollection("items")).documents;
    for (int i = 0; i < queries; ++i) {
      const CloudQuery query = someQuery(all);
      std::vector<DocumentSnapshot> matching;
      for (const auto& doc : all) {
        if (matchesCloudQuery(query, doc)) matching.push_back(doc);
      }
      const auto expected = orderAndPage(query, matching);
      const auto answered = await(store->query(query)).documents;
      ASSERT_EQ(answered, expected) << "query " << i;
    }
  }
};

TEST_F(EmbeddedFieldIndexTest, IndexedQueriesAnswerExactlyAsAScan) {
  writeSome(120);
  expectScanAnswers(400);
  writeSome(120);
  expectScanAnswers(400);
}

TEST_F(EmbeddedFieldIndexTest, ADatabaseFromBeforeTheIndexIsIndexedAtOpen) {
  writeSome(150);
  // The store and the cloud let go of the file before another connection alters its tables.
  // Dropping the two tables and setting the version back to 1 leaves documents without an index;
  // if opening did not refill it, indexed filters would miss documents the scan finds.
  store.reset();
  cloud->close();
  cloud.reset();
  {
    db::Database raw(folder / EmbeddedCloud::kDatabaseFileName);
    raw.executeScript("DROP TABLE document_fields; DROP TABLE cloud_jobs; PRAGMA user_version = 1;");
  }
  cloud = EmbeddedCloud::open(folder);
  store = std::make_shared<EmbeddedDocumentStore>(cloud, EmbeddedDocumentStore::Access::backend);
  expectScanAnswers(300);
}

}  // namespace
}  // namespace quorvane::cloud
