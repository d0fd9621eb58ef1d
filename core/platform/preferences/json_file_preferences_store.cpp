#include "core/platform/preferences/json_file_preferences_store.h"

#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane {
namespace {

// Values are scalars and lists of strings; entries of other shapes a newer build wrote are kept, so the bound is
// generous. A file nested past it is refused at that depth, never built whole.
constexpr int kMaxJsonDepth = 64;

const AppLogger& log() {
  static const AppLogger logger = AppLog::of("platform.preferences");
  return logger;
}

std::optional<PreferenceValue> decode(const nlohmann::json& j) {
  if (j.is_boolean()) return PreferenceValue(j.get<bool>());
  if (j.is_number_integer()) return PreferenceValue(j.get<std::int64_t>());
  if (j.is_number_float()) return PreferenceValue(j.get<double>());
  if (j.is_string()) return PreferenceValue(j.get<std::string>());
  if (j.is_array()) {
    std::vector<std::string> list;
    for (const auto& e : j) {
      if (!e.is_string()) return std::nullopt;
      list.push_back(e.get<std::string>());
    }
    return PreferenceValue(std::move(list));
  }
  return std::nullopt;
}

nlohmann::json encode(const PreferenceValue& v) {
  return std::visit([](const auto& x) { return nlohmann::json(x); }, v);
}

}  // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

std::shared_ptr<JsonFilePreferencesStore> JsonFilePreferencesStore::openDefault() {
  return std::make_shared<JsonFilePreferencesStore>(hostConfigDirectory() / "preferences.json");
}

void JsonFilePreferencesStore::load() {
  // Only a regular file of bounded size is read: a FIFO in its place would hang start-up before any window
  // or log, and a link to a device would grow without end. Anything else is left where it is.
  const RegularFileRead read = readRegularFile(file_);
  if (read.status == RegularFileStatus::missing) {
    loadState_ = LoadState::Missing;
    return;
  }
  if (read.status != RegularFileStatus::read) {
    loadState_ = LoadState::Unreadable;
    const char* reason = read.status == RegularFileStatus::notRegular ? "not a regular file"
                         : read.status == RegularFileStatus::tooLarge ? "too large"
                                                                       : "unreadable";
    log().warning("Could not read the preferences file; preferences will not be saved this run.",
                  {{"file", file_.filename().string()}, {"reason", reason}});
    return;
  }
  auto parsed = parseSortedKeyJsonText(read.bytes, kMaxJsonDepth);
  if (!parsed || !parsed->is_object()) {
    loadState_ = LoadState::Corrupt;
    log().warning("The preferences file is not a valid preferences object; starting with empty preferences.",
                  {{"file", file_.filename().string()}});
    return;
  }
  doc_ = std::move(*parsed);
  loadState_ = LoadState::Loaded;
}

std::optional<PreferenceValue> JsonFilePreferencesStore::value(std::string_view key) const {
  const auto it = doc_.find(std::string(key));
  if (it == doc_.end()) return std::nullopt;
  return decode(*it);
}

bool JsonFilePreferencesStore::setValue(std::string_view key, PreferenceValue value) {
  nlohmann::json next = doc_;
  next[std::string(key)] = encode(value);
  return persist(next);
}

bool JsonFilePreferencesStore::remove(std::string_view key) {
  if (!doc_.contains(std::string(key))) return true;
  nlohmann::json next = doc_;
  next.erase(std::string(key));
  return persist(next);
}

std::vector<std::string> JsonFilePreferencesStore::keys() const {
  std::vector<std::string> out;
  for (auto it = doc_.begin(); it != doc_.end(); ++it) {
    if (decode(it.value())) out.push_back(it.key());
  }
  return out;
}

bool JsonFilePreferencesStore::persist(const nlohmann::json& next) {
  if (loadState_ == LoadState::Unreadable) return false;
  std::error_code ec;
  if (loadState_ == LoadState::Corrupt) {
    // Keep what was there for whoever wants to look at it; never write over it.
    auto aside = file_;
    aside += ".corrupt";
    std::filesystem::rename(file_, aside, ec);
    if (ec && std::filesystem::exists(file_)) {
      log().warning("Could not move the unreadable preferences file aside; preferences will not be saved.");
      return false;
    }
    loadState_ = LoadState::Missing;
  }
  createPrivateFolders(file_.parent_path(), ec);
  try {
    writeStringAtomically(file_, next.dump(2) + "\n");
  } catch (const std::exception&) {
    log().warning("Could not write the preferences file.");
    return false;
  }
  doc_ = next;
  loadState_ = LoadState::Loaded;
  return true;
}

}  // namespace quorvane
