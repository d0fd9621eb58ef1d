/*
 * Merges two edited versions of a JSON document against their common base, and supplies the
 * equality and time stamps that go with it. mergeSyncedDocuments walks the top-level keys and
 * hands each to Merger::field, which uses a configured resolver or falls to Merger::value. That
 * method settles one-sided changes itself and recurses through object and listById for nested
 * content, so the three are mutually recursive. Conflicts gather in the one Merger as dotted
 * paths, in the order they are met.
 */
#include "core/platform/sync/sync_merge.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace quorvane::sync {

namespace sync_merge_detail {

// A side that lacks the key is a null pointer: it differs from a JSON null and equals only itself.
using Side = const Json*;

// Two missing sides are equal, so a key gone from both local and remote counts as the same change.
bool sideEquals(Side a, Side b) {
  if (a == nullptr || b == nullptr) return a == b;
  return syncedJsonEquals(*a, *b);
}

std::optional<Json> optionalOf(Side side) { return side ? std::optional<Json>(*side) : std::nullopt; }

std::string lastSegment(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

// Used in conflict paths only: a string id appears without the quotes that dump() would add.
std::string idText(const Json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

// Keeps a reference to the rules, which must outlive it, and collects conflicts across one whole
// merge.
class Merger {
 public:
  explicit Merger(const SyncMergeRules& rules) : rules_(rules) {}

  std::vector<std::string> conflicts;

  std::optional<Json> field(const std::string& key, Side b, Side l, Side r) {
    if (auto it = rules_.fieldResolvers.find(key); it != rules_.fieldResolvers.end()) {
      // The resolver is asked only when local, remote and base all differ. Its answer is a Json,
      // so it can give a null but cannot remove the field, and the key is listed as a conflict
      // whatever it answers.
      if (!sideEquals(l, r) && !sideEquals(l, b) && !sideEquals(r, b)) {
        conflicts.push_back(key);
        return it->second(optionalOf(b), optionalOf(l), optionalOf(r));
      }
    }
    return value(b, l, r, key, true);
  }

  Json object(const Json& b, const Json& l, const Json& r, const std::string& path) {
    Json merged = Json::object();
    for (const auto& key : keysOf(l, r, b)) {
      auto result = value(member(b, key), member(l, key), member(r, key), path + "." + key, false);
      if (result) merged[key] = std::move(*result);
    }
    return merged;
  }

  // The three equality tests come first and settle agreement and one-sided edits, removals
  // included: if the base and remote hold 1 and local lacks the key, the result is none. Past
  // them, both sides differ from the base and from each other.
  std::optional<Json> value(Side b, Side l, Side r, const std::string& path, bool topLevel) {
    if (sideEquals(l, r)) return optionalOf(l);
    if (sideEquals(r, b)) return optionalOf(l);
    if (sideEquals(l, b)) return optionalOf(r);
    if (l == nullptr || r == nullptr) {
      Side present = l ? l : r;
      // A removed container whose other side changed keeps the other side's changes only.
      const bool arrays = present->is_array() && b != nullptr && b->is_array();
      // Removed objects are merged this way only at the top level; a nested object or list element
      // that was removed on one side and changed on the other is kept whole.
      const bool objects = topLevel && present->is_object() && b != nullptr && b->is_object();
      if (arrays || objects) {
        // The removal is replayed as emptying the container. With base {a:1, b:2}, local removed
        // and remote {a:1, b:3}, the untouched a goes and the changed b stays, giving {b:3}.
        const Json emptied = arrays ? Json::array() : Json::object();
        auto merged = l ? value(b, l, &emptied, path, false) : value(b, &emptied, r, path, false);
        // If nothing survives a local removal the field stays removed, rather than coming back as
        // an empty container.
        if (l == nullptr && merged && merged->empty()) return std::nullopt;
        return merged;
      }
      // A change wins over a removal.
      return *present;
    }
    if (l->is_object() && r->is_object()) {
      static const Json kEmptyObject = Json::object();
      // A base of another kind is taken as empty, so each member counts as added by the sides that
      // have it.
      return object(b != nullptr && b->is_object() ? *b : kEmptyObject, *l, *r, path);
    }
    if (l->is_array() && r->is_array()) {
      static const Json kEmptyArray = Json::array();
      if (auto merged = listById(b != nullptr && b->is_array() ? *b : kEmptyArray, *l, *r, path)) return merged;
    }
    // Reached by differing scalars, values of different kinds, and arrays whose elements cannot be
    // matched by id.
    conflicts.push_back(path);
    return *l;
  }

 private:
  struct Indexed {
    std::vector<std::string> order;  // id keys (dumped ids) in array order
    std::unordered_map<std::string, std::pair<const Json*, const Json*>> elements;  // key → (id, element)
  };

  static Side member(const Json& object, const std::string& key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }

  static std::vector<std::string> keysOf(const Json& first, const Json& second, const Json& third) {
    std::vector<std::string> keys;
    for (const Json* object : {&first, &second, &third}) {
      for (const auto& [key, unused] : object->items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      }
    }
    return keys;
  }

  // Gives none when an element is no object, lacks an id or repeats one, since matching would then
  // be ambiguous; an empty array is fine. The pointers lead into the array, which must outlive the
  // result.
  static std::optional<Indexed> index(const Json& array, const std::string& idKey) {
    Indexed indexed;
    for (const auto& element : array) {
      if (!element.is_object()) return std::nullopt;
      auto id = element.find(idKey);
      if (id == element.end() || id->is_null()) return std::nullopt;
      // The dumped form keeps the number 1 and the string "1" apart.
      std::string key = id->dump();
      if (!indexed.elements.emplace(key, std::make_pair(&*id, &element)).second) return std::nullopt;
      indexed.order.push_back(std::move(key));
    }
    return indexed;
  }

  std::optional<Json> listById(const Json& b, const Json& l, const Json& r, const std::string& path) {
    const auto configured = rules_.listIdKeys.find(lastSegment(path));
    const std::string idKey = configured == rules_.listIdKeys.end() ? "id" : configured->second;
    auto bi = index(b, idKey);
    auto li = index(l, idKey);
    auto ri = index(r, idKey);
    if (!bi || !li || !ri) return std::nullopt;
    // When the local side added, removed or moved elements its order leads; otherwise the remote's does.
    const bool localReordered = li->order != bi->order;
    std::vector<std::string> order;
    const std::array<const Indexed*, 3> sides =
        localReordered ? std::array<const Indexed*, 3>{&*li, &*ri, &*bi}
                       : std::array<const Indexed*, 3>{&*ri, &*li, &*bi};
    for (const Indexed* side : sides) {
      for (const auto& key : side->order) {
        if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
      }
    }
    Json merged = Json::array();
    for (const auto& key : order) {
      auto elementOf = [&key](const Indexed& side) -> Side {
        auto it = side.elements.find(key);
        return it == side.elements.end() ? nullptr : it->second.second;
      };
      // Never null after the loop, because each key in the order came from one of these three
      // sides.
      const Json* id = nullptr;
      for (const Indexed* side : {&*li, &*ri, &*bi}) {
        if (auto it = side->elements.find(key); it != side->elements.end()) {
          id = it->second.first;
          break;
        }
      }
      // Elements removed on one side and unchanged on the other come out as none here and drop
      // from the list.
      auto result = value(elementOf(*bi), elementOf(*li), elementOf(*ri), path + "." + idText(*id), false);
      if (result) merged.push_back(std::move(*result));
    }
    return merged;
  }

  const SyncMergeRules& rules_;
};

}  // namespace sync_merge_detail

bool syncedJsonEquals(const Json& a, const Json& b) {
  if (&a == &b) return true;
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding each key of a in b is enough; b can have no extra ones.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !syncedJsonEquals(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!syncedJsonEquals(a[i], b[i])) return false;
    }
    return true;
  }
  // Mixed integer and floating numbers compare by value; other kinds never equal across kinds.
  return a == b;
}

// With a previous stamp of 1000 ms, a clock at 1000 or 990 gives 1001, and a clock at 1005 gives
// 1005.
DateTime nextSyncBaseline(DateTime now, std::optional<DateTime> previous) {
  if (previous && !now.isAfter(*previous)) return previous->plusMilliseconds(1);
  return now;
}

// Compared in whole milliseconds, so a local time later only by a fraction counts as a tie.
// Against a remote 2000, local 2000 or 1990 gives 2001, while local 2001 is kept.
DateTime mergedDocumentStamp(DateTime local, std::optional<DateTime> remote) {
  if (!remote) return local;
  const std::int64_t remoteMs = remote->millisecondsSinceEpoch();
  if (remoteMs < local.millisecondsSinceEpoch()) return local;
  return DateTime::fromEpochMilliseconds(remoteMs + 1, true);
}

SyncJsonMerge mergeSyncedDocuments(const Json& base, const Json& local, const Json& remote,
                                   const SyncMergeRules& rules) {
  using sync_merge_detail::Side;
  static const Json kEmpty = Json::object();
  // Anything but an object is merged as an empty document; with no usable base, values that differ
  // on both sides are treated as two additions.
  const Json& b = base.is_object() ? base : kEmpty;
  const Json& l = local.is_object() ? local : kEmpty;
  const Json& r = remote.is_object() ? remote : kEmpty;
  sync_merge_detail::Merger merger(rules);
  SyncJsonMerge result{Json::object(), {}};
  std::vector<std::string> keys;
  for (const Json* object : {&l, &r, &b}) {
    for (const auto& [key, unused] : object->items()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  for (const auto& key : keys) {
    auto side = [&key](const Json& object) -> Side {
      auto it = object.find(key);
      return it == object.end() ? nullptr : &*it;
    };
    // Top-level keys go through field rather than value, so resolvers apply at this level only.
    auto merged = merger.field(key, side(b), side(l), side(r));
    if (merged) result.merged[key] = std::move(*merged);
  }
  result.conflicts = std::move(merger.conflicts);
  return result;
}

}  // namespace quorvane::sync
