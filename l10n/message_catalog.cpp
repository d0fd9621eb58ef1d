/*
 * Reads messages from a table of packed texts and fills in their arguments. A key and the
 * catalogue's language select a form set, the form set gives an index into the text references,
 * and a reference marks a stretch of the character pool. Plural messages first pick one form by
 * count.
 */
#include "l10n/message_catalog.h"

#include <bit>
#include <utility>

#include "l10n/plural_rules.h"

namespace quorvane::l10n {

// Only the table's address is kept, so the table must outlive the catalogue.
MessageCatalog::MessageCatalog(const MessageTable& table, AppLanguage language, std::string localeName)
    : table_(&table), language_(language), localeName_(std::move(localeName)) {}

const MessageFormSet& MessageCatalog::formSet(std::uint32_t key) const {
  // One row per key and one column per language: if there were 20 languages, key 3 in language 5
  // would be entry 65. The key must belong to the table, as it is not checked.
  return table_->formSets[key * kAppLanguageCount + static_cast<std::size_t>(language_)];
}

std::string_view MessageCatalog::textAt(std::uint32_t index) const {
  const MessageTextRef& ref = table_->texts[index];
  return {table_->pool + ref.offset, ref.length};
}

std::string_view MessageCatalog::lookUpText(std::uint32_t key) const {
  return textAt(formSet(key).firstText);
}

std::string MessageCatalog::formatMessage(std::uint32_t key,
                                          std::initializer_list<std::string_view> args) const {
  return substituteMessageArguments(lookUpText(key), args);
}

std::string MessageCatalog::formatPluralMessage(std::uint32_t key, std::int64_t count,
                                                std::initializer_list<std::string_view> args) const {
  const MessageFormSet& set = formSet(key);
  const PluralCategory category = selectPluralCategory(language_, count, set.forms);
  // The forms are stored in category order, so the chosen one sits after the present forms below it.
  const unsigned below = set.forms & (pluralBit(category) - 1u);
  // With forms 101001 and chosen bit 001000 in binary, one present form lies below, so the text is
  // firstText + 1.
  const auto index = set.firstText + static_cast<std::uint32_t>(std::popcount(below));
  return substituteMessageArguments(textAt(index), args);
}

std::string substituteMessageArguments(std::string_view encoded,
                                       std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(encoded.size() + 16);
  for (const char c : encoded) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 1 to 9 stand for arguments, byte 2 being the second; one without an argument adds
    // nothing. UTF-8 letters outside ASCII use bytes from 128 up, so they cannot be mistaken for
    // one.
    if (byte >= 1 && byte <= 9) {
      const std::size_t index = byte - 1u;
      if (index < args.size()) out.append(*(args.begin() + index));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace quorvane::l10n
