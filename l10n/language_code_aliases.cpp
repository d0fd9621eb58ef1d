/*
 * Replaces deprecated language codes by their current ones through a binary search in a constant
 * table sorted by the old code. Nothing is allocated or changed, so lookups can run from several
 * threads at once.
 */
#include "l10n/language_code_aliases.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane::l10n {

namespace {

// Deprecated language subtags of the IANA Language Subtag Registry and their preferred
// values, sorted by the deprecated code.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"aam", "aas"}, {"adp", "dz"}, {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
    {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
    {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
    {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
    {"ibi", "opa"}, {"ilw", "gal"}, {"in", "id"}, {"iw", "he"}, {"jeg", "oyb"},
    {"ji", "yi"}, {"jw", "jv"}, {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"},
    {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
    {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"},
    {"mo", "ro"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
    {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
    {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
    {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
    {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
    {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
    {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
};

}  // namespace

// The view returned points either at a literal in the table or at the caller's own characters, so
// an unchanged code lives only as long as the text passed in.
std::string_view canonicalLanguageCode(std::string_view code) {
  const auto* end = std::end(kAliases);
  // Finds the first entry not below the code, which needs the table in ascending order; a
  // misplaced row could make lookups miss. "iw" lands on its own row and gives "he", while "en"
  // lands on "gav" and is returned unchanged.
  const auto* it = std::lower_bound(std::begin(kAliases), end, code,
                                    [](const auto& entry, std::string_view c) { return entry.first < c; });
  // The end test must come first: "zz" sorts after the last row, and there is no entry to read
  // there.
  if (it != end && it->first == code) return it->second;
  return code;
}

std::size_t languageCodeAliasCount() { return std::size(kAliases); }

}  // namespace quorvane::l10n
