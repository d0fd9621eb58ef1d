#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/app_language.h"

namespace quorvane::l10n {

// Where one text lies in the generated pool.
struct MessageTextRef {
  std::uint32_t offset;
  std::uint32_t length;
};

// The forms one key has in one language: a bit per PluralCategory, and the index of the
// first form's text; the forms follow in category order. A constant text is one other form.
struct MessageFormSet {
  std::uint32_t firstText;
  std::uint8_t forms;
};

// The generated message tables. formSets holds keyCount * kAppLanguageCount entries.
struct MessageTable {
  const char* pool;
  const MessageTextRef* texts;
  const MessageFormSet* formSets;
  const char* const* keyNames;
  std::size_t keyCount;
};

// What every language class of the catalogue shares: its language, its locale name and the
// reading of the generated tables. The generated AppLocalizations adds one member per key.
class MessageCatalog {
 public:
  virtual ~MessageCatalog() = default;
  MessageCatalog(const MessageCatalog&) = default;
  MessageCatalog& operator=(const MessageCatalog&) = default;

  AppLanguage appLanguage() const { return language_; }
  // The bare language code the catalogue was made for ("fr" also for fr_CA).
  const std::string& localeName() const { return localeName_; }
  bool isRightToLeft() const { return l10n::isRightToLeft(language_); }

  std::size_t messageKeyCount() const { return table_->keyCount; }
  std::string_view messageKeyName(std::size_t key) const { return table_->keyNames[key]; }

 protected:
  MessageCatalog(const MessageTable& table, AppLanguage language, std::string localeName);

  std::string_view lookUpText(std::uint32_t key) const;
  std::string formatMessage(std::uint32_t key, std::initializer_list<std::string_view> args) const;
  std::string formatPluralMessage(std::uint32_t key, std::int64_t count,
                                  std::initializer_list<std::string_view> args) const;

 private:
  const MessageFormSet& formSet(std::uint32_t key) const;
  std::string_view textAt(std::uint32_t index) const;

  const MessageTable* table_;
  AppLanguage language_;
  std::string localeName_;
};

// Puts the arguments where an encoded text holds the bytes 1..9 (argument index + 1).
std::string substituteMessageArguments(std::string_view encoded,
                                       std::initializer_list<std::string_view> args);

}  // namespace quorvane::l10n
