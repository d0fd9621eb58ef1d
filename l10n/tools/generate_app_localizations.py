#!/usr/bin/env python3
"""Checks the message tables in l10n/messages and generates the C++ catalogue from them.

Each table is a JSON object whose members are message keys. An entry holds:
  "params"      (optional) list of "name:type", type int or text, in call order
  "plural"      (optional) the name of the int parameter that selects the plural form
  "countAtLeastOne" (optional) true when callers never pass a count below 1
  "description" (optional) what the text is for, for translators
  "review"      (optional) language codes whose text is our own translation still waiting for a
                native speaker's reading; the build prints how many per language
  "sameAsEnglish" (optional) language codes (or "all") whose text is meant to equal the English one
  "multiline"   (optional) true when the texts may hold line feeds
  "unusedParams" (optional) parameters that no language writes into its text
  one member per language code: a text, or for a plural message an object of
  forms (zero, one, two, few, many, other) of which other is required.

Usage:
  generate_app_localizations.py --check TABLE...           validate only
  generate_app_localizations.py --out DIR TABLE...         validate and write DIR/*.{h,cpp}

Any fault is reported as "file: key: language: problem" and makes the script exit with 1.
"""

import argparse
import json
import keyword
import os
import re
import sys

# The order is the order of AppLanguage in l10n/app_language.h.
LANGUAGES = ["ar", "de", "en", "es", "fr", "hu", "id", "it", "ja", "nl", "pl", "pt", "th", "zh"]
CATEGORIES = ["zero", "one", "two", "few", "many", "other"]

# Categories the CLDR cardinal rules give to whole numbers in each language.
REACHABLE = {
    "ar": {"zero", "one", "two", "few", "many", "other"},
    "de": {"one", "other"},
    "en": {"one", "other"},
    "es": {"one", "many", "other"},
    "fr": {"one", "many", "other"},
    "hu": {"one", "other"},
    "id": {"other"},
    "it": {"one", "many", "other"},
    "ja": {"other"},
    "nl": {"one", "other"},
    "pl": {"one", "few", "many", "other"},
    "pt": {"one", "many", "other"},
    "th": {"other"},
    "zh": {"other"},
}
# Exact counts 0, 1 and 2 pick these forms in every language, whatever its rules say.
EXPLICIT = {"zero", "one", "two"}
PARAM_TYPES = {"int", "text"}
ENTRY_FIELDS = {"params", "plural", "description", "countAtLeastOne", "review", "sameAsEnglish", "multiline",
                "unusedParams"}
OTHER_LANGUAGES = [lang for lang in LANGUAGES if lang != "en"]

# Names the generated class already uses, and C++ words.
RESERVED = {
    "localeName", "appLanguage", "isRightToLeft", "lookUpText", "formatMessage",
    "formatPluralMessage", "AppLocalizations", "MessageCatalog", "messageKeyCount", "messageKeyName",
    "keyCount",
}
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())

KEY_RE = re.compile(r"^[a-z][A-Za-z0-9]*$")
PLACEHOLDER_RE = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")
MAX_PARAMS = 9


class Problems:
    def __init__(self):
        self.items = []

    def add(self, where, message):
        self.items.append(f"{where}: {message}")


def reject_duplicates(pairs):
    seen = {}
    for name, value in pairs:
        if name in seen:
            raise ValueError(f"duplicate member {name!r}")
        seen[name] = value
    return seen


def load_table(path, problems):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f, object_pairs_hook=reject_duplicates)
    except (OSError, ValueError) as e:
        problems.add(path, f"cannot read the table: {e}")
        return {}
    if not isinstance(data, dict):
        problems.add(path, "a table is a JSON object of message keys")
        return {}
    return data


def parse_params(where, declared, problems):
    if declared is None:
        return []
    if not isinstance(declared, list):
        problems.add(where, 'params is a list of "name:type"')
        return None
    params = []
    for item in declared:
        if not isinstance(item, str) or item.count(":") != 1:
            problems.add(where, f'parameter {item!r} is not "name:type"')
            return None
        name, kind = item.split(":")
        if not re.match(r"^[a-z][A-Za-z0-9]*$", name) or name in CPP_KEYWORDS:
            problems.add(where, f"parameter name {name!r} is not a usable lowerCamelCase name")
            return None
        if kind not in PARAM_TYPES:
            problems.add(where, f"parameter {name!r} has unknown type {kind!r} (int or text)")
            return None
        if any(p[0] == name for p in params):
            problems.add(where, f"parameter {name!r} is declared twice")
            return None
        params.append((name, kind))
    if len(params) > MAX_PARAMS:
        problems.add(where, f"at most {MAX_PARAMS} parameters")
        return None
    return params


def check_text(where, text, params, problems, multiline=False):
    """Returns the placeholders used by a text, reporting undeclared ones and control characters."""
    if not isinstance(text, str):
        problems.add(where, "a text must be a JSON string")
        return None
    if text == "":
        problems.add(where, "the text is empty")
        return None
    if "\n" in text and not multiline:
        problems.add(where, "line feeds are allowed only in an entry marked multiline")
        return None
    if any(ord(c) < 0x20 and c != "\n" for c in text):
        problems.add(where, "control characters are not allowed in a text")
        return None
    used = PLACEHOLDER_RE.findall(text)
    names = {p[0] for p in params}
    for name in used:
        if name not in names:
            problems.add(where, f"placeholder {{{name}}} is not a parameter of this key")
            return None
    return set(used)


def parse_language_list(where, entry, member, problems, allow_all=False):
    """Reads a list of language codes other than English; returns a set or None."""
    value = entry.get(member, [])
    if allow_all and value == "all":
        return set(OTHER_LANGUAGES)
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        problems.add(where, f"{member} is a list of language codes" + (' or "all"' if allow_all else ""))
        return None
    codes = set()
    for code in value:
        if code == "all" and allow_all:
            codes.update(OTHER_LANGUAGES)
        elif code not in OTHER_LANGUAGES:
            problems.add(where, f"{member} names {code!r}, which is not a language other than en")
            return None
        elif code in codes:
            problems.add(where, f"{member} names {code!r} twice")
            return None
        else:
            codes.add(code)
    return codes


def check_entry(path, key, entry, problems):
    """Validates one entry; returns its normalised form or None."""
    where = f"{path}: {key}"
    if not KEY_RE.match(key) or key in CPP_KEYWORDS or key in RESERVED:
        problems.add(where, "a key is a lowerCamelCase name that is not a C++ keyword or a reserved name")
        return None
    if not isinstance(entry, dict):
        problems.add(where, "an entry is a JSON object")
        return None
    params = parse_params(where, entry.get("params"), problems)
    if params is None:
        return None
    selector = entry.get("plural")
    if selector is not None:
        match = [p for p in params if p[0] == selector]
        if not match:
            problems.add(where, f"plural selector {selector!r} is not a parameter")
            return None
        if match[0][1] != "int":
            problems.add(where, f"plural selector {selector!r} must be an int parameter")
            return None
    description = entry.get("description")
    if description is not None and (not isinstance(description, str) or any(ord(c) < 0x20 for c in description)):
        problems.add(where, "description is one line of text")
        return None
    if not isinstance(entry.get("countAtLeastOne", False), bool):
        problems.add(where, "countAtLeastOne is true or false")
        return None
    for member in entry:
        if member not in ENTRY_FIELDS and member not in LANGUAGES:
            problems.add(where, f"unknown member {member!r}")
    multiline = entry.get("multiline", False)
    if not isinstance(multiline, bool):
        problems.add(where, "multiline is true or false")
        return None
    review = parse_language_list(where, entry, "review", problems)
    same_as_english = parse_language_list(where, entry, "sameAsEnglish", problems, allow_all=True)
    if review is None or same_as_english is None:
        return None
    unused = entry.get("unusedParams", [])
    if not isinstance(unused, list) or any(name not in {p[0] for p in params} for name in unused):
        problems.add(where, "unusedParams lists declared parameters")
        return None
    # A parameter that no language writes is still passed by callers (a count may pick the plural
    # form without being shown); every other parameter has to show up in every text.
    required = [p for p in params if p[0] not in unused]
    ok = True
    texts = {}
    for lang in LANGUAGES:
        lwhere = f"{where}: {lang}"
        if lang not in entry:
            problems.add(lwhere, "missing translation")
            ok = False
            continue
        value = entry[lang]
        if selector is None:
            if isinstance(value, dict):
                problems.add(lwhere, "plural forms given for a key without a plural selector")
                ok = False
                continue
            used = check_text(lwhere, value, params, problems, multiline)
            if used is None:
                ok = False
                continue
            if not written_unused(lwhere, used, unused, problems):
                ok = False
                continue
            missing = [p[0] for p in required if p[0] not in used]
            if missing:
                problems.add(lwhere, "parameters missing from the text: " + ", ".join(missing))
                ok = False
                continue
            texts[lang] = {"other": value}
        else:
            if not isinstance(value, dict):
                problems.add(lwhere, "a plural message gives an object of plural forms")
                ok = False
                continue
            if "other" not in value:
                problems.add(lwhere, "plural forms lack the other form")
                ok = False
                continue
            forms = {}
            for category, text in value.items():
                fwhere = f"{lwhere}: {category}"
                if category not in CATEGORIES:
                    problems.add(fwhere, "unknown plural category")
                    ok = False
                    continue
                if category not in REACHABLE[lang] and category not in EXPLICIT:
                    problems.add(fwhere, "this language never selects that category")
                    ok = False
                    continue
                used = check_text(fwhere, text, params, problems, multiline)
                if used is None:
                    ok = False
                    continue
                if not written_unused(fwhere, used, unused, problems):
                    ok = False
                    continue
                # A form for exactly 0, 1 or 2 may spell its count; every other form must show it.
                # French and Portuguese give 0 the one category too, unless a zero form exists or
                # the callers never pass 0.
                zero_reaches_one = (lang in ("fr", "pt") and "zero" not in value
                                    and not entry.get("countAtLeastOne", False))
                exact = category in EXPLICIT and not (category == "one" and zero_reaches_one)
                missing = [p[0] for p in required if p[0] not in used and not (p[0] == selector and exact)]
                if missing:
                    problems.add(fwhere, "parameters missing from the text: " + ", ".join(missing))
                    ok = False
                    continue
                forms[category] = text
            texts[lang] = forms
    if not ok:
        return None
    if not check_against_english(where, texts, same_as_english, problems):
        return None
    return {"key": key, "params": params, "plural": selector, "texts": texts,
            "description": entry.get("description"), "file": os.path.basename(path), "review": review}


def written_unused(where, used, unused, problems):
    written = [name for name in unused if name in used]
    if written:
        problems.add(where, "unused parameters written in the text: " + ", ".join(written))
        return False
    return True


def check_against_english(where, texts, same_as_english, problems):
    """A translation that equals the English text is a forgotten one unless the entry says it is meant;
    and where English writes the ellipsis character, three full stops are a typing slip."""
    english = texts["en"]
    english_ellipsis = any("\u2026" in text for text in english.values())
    ok = True
    for lang in OTHER_LANGUAGES:
        forms = texts[lang]
        if lang not in same_as_english and any(english.get(c) == text for c, text in forms.items()):
            problems.add(f"{where}: {lang}", "the text equals the English one (list the language in sameAsEnglish "
                                             "if that is meant)")
            ok = False
        if english_ellipsis and any("..." in text for text in forms.values()):
            problems.add(f"{where}: {lang}", 'English writes "\u2026" here; write the ellipsis character, not "..."')
            ok = False
    return ok


def review_counts(entries):
    counts = {lang: 0 for lang in OTHER_LANGUAGES}
    for e in entries:
        for lang in e["review"]:
            counts[lang] += 1
    return counts


def validate(paths):
    problems = Problems()
    entries = []
    origin = {}
    for path in paths:
        table = load_table(path, problems)
        for key, entry in table.items():
            if key in origin:
                problems.add(f"{path}: {key}", f"already defined in {origin[key]}")
                continue
            origin[key] = path
            checked = check_entry(path, key, entry, problems)
            if checked is not None:
                entries.append(checked)
    return entries, problems.items


def encode_text(text, params):
    """Turns {name} placeholders into the byte (index + 1) that the runtime substitutes."""
    index = {p[0]: i for i, p in enumerate(params)}
    return PLACEHOLDER_RE.sub(lambda m: chr(index[m.group(1)] + 1), text)


def cpp_literal(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "?":
            out.append("\\?")
        elif code < 0x20:
            out.append("\\%03o" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def cpp_param(name, kind):
    return f"std::int64_t {name}" if kind == "int" else f"std::string_view {name}"


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)


HEADER_NOTE = "// Generated by l10n/tools/generate_app_localizations.py from l10n/messages; do not edit.\n"


def generate_header(entries):
    lines = [HEADER_NOTE, "#pragma once\n", "#include <cstdint>", "#include <string>",
             "#include <string_view>\n", '#include "l10n/message_catalog.h"\n',
             "namespace quorvane::l10n {\n",
             "// The message catalogue: one member per key, texts in the language it was made for.",
             "// Obtain one through lookupAppLocalizations or from the localisation scope of a screen.",
             "class AppLocalizations : public MessageCatalog {",
             " public:"]
    current_file = None
    for e in entries:
        if e["file"] != current_file:
            current_file = e["file"]
            lines.append(f"\n  // {current_file}")
        if e["description"]:
            lines.append(f"  // {e['description']}")
        if not e["params"]:
            lines.append(f"  std::string_view {e['key']}() const;")
        else:
            args = ", ".join(cpp_param(n, k) for n, k in e["params"])
            lines.append(f"  std::string {e['key']}({args}) const;")
    lines += ["", f"  static constexpr std::size_t keyCount = {len(entries)};", "",
              " protected:",
              "  AppLocalizations(AppLanguage language, std::string localeName);",
              "};\n"]
    for lang in LANGUAGES:
        cls = "AppLocalizations" + lang.capitalize()
        lines += [f"class {cls} final : public AppLocalizations {{",
                  " public:",
                  f'  explicit {cls}(std::string localeName = "{lang}");',
                  "};\n"]
    lines.append("}  // namespace quorvane::l10n")
    return "\n".join(lines) + "\n"


def generate_members(entries):
    lines = [HEADER_NOTE, '#include "l10n/app_localizations.h"\n', "#include <utility>\n",
             "namespace quorvane::l10n {\n",
             "const MessageTable& appMessageTable();\n",
             "AppLocalizations::AppLocalizations(AppLanguage language, std::string localeName)",
             "    : MessageCatalog(appMessageTable(), language, std::move(localeName)) {}\n"]
    for lang_index, lang in enumerate(LANGUAGES):
        cls = "AppLocalizations" + lang.capitalize()
        lines.append(f"{cls}::{cls}(std::string localeName)")
        lines.append(f"    : AppLocalizations(AppLanguage::{lang}, std::move(localeName)) {{}}")
    lines.append("")
    for index, e in enumerate(entries):
        key, params = e["key"], e["params"]
        if not params:
            lines.append(f"std::string_view AppLocalizations::{key}() const {{ return lookUpText({index}); }}")
            continue
        sig = ", ".join(cpp_param(n, k) for n, k in params)
        body = []
        args = []
        for i, (n, k) in enumerate(params):
            if k == "int":
                body.append(f"  const std::string arg{i}_ = std::to_string({n});")
                args.append(f"arg{i}_")
            else:
                args.append(n)
        arg_list = "{" + ", ".join(args) + "}"
        if e["plural"]:
            body.append(f"  return formatPluralMessage({index}, {e['plural']}, {arg_list});")
        else:
            body.append(f"  return formatMessage({index}, {arg_list});")
        lines.append(f"std::string AppLocalizations::{key}({sig}) const {{")
        lines += body
        lines.append("}")
    lines.append("\n}  // namespace quorvane::l10n")
    return "\n".join(lines) + "\n"


def generate_data(entries):
    pool_parts = []
    refs = []
    form_sets = []
    placed = {}
    offset = 0
    for e in entries:
        for lang in LANGUAGES:
            forms = e["texts"][lang]
            mask = 0
            first = len(refs)
            for bit, category in enumerate(CATEGORIES):
                if category in forms:
                    mask |= 1 << bit
                    encoded = encode_text(forms[category], e["params"])
                    size = len(encoded.encode("utf-8"))
                    if encoded not in placed:
                        placed[encoded] = offset
                        pool_parts.append(encoded)
                        offset += size
                    refs.append((placed[encoded], size))
            form_sets.append((first, mask))
    lines = [HEADER_NOTE, '#include "l10n/message_catalog.h"\n',
             "namespace quorvane::l10n {\n", "namespace {\n",
             "// Every distinct text once, back to back; a parameter is the byte (its index + 1).",
             "constexpr char kPool[] ="]
    for part in pool_parts:
        lines.append("    " + cpp_literal(part))
    lines[-1] += ";"
    lines.append("\nconstexpr MessageTextRef kTexts[] = {")
    for i in range(0, len(refs), 6):
        lines.append("    " + " ".join(f"{{{o}, {s}}}," for o, s in refs[i:i + 6]))
    lines.append("};\n")
    lines.append(f"// Per key, one entry for each of the {len(LANGUAGES)} languages in AppLanguage order.")
    lines.append("constexpr MessageFormSet kFormSets[] = {")
    for i in range(0, len(form_sets), len(LANGUAGES)):
        lines.append("    " + " ".join(f"{{{f}, {m}}}," for f, m in form_sets[i:i + len(LANGUAGES)]))
    lines.append("};\n")
    lines.append("constexpr const char* kKeyNames[] = {")
    for e in entries:
        lines.append(f'    "{e["key"]}",')
    lines.append("};\n")
    lines.append(f"static_assert(kAppLanguageCount == {len(LANGUAGES)});")
    lines.append("}  // namespace\n")
    lines.append("const MessageTable& appMessageTable() {")
    lines.append(f"  static constexpr MessageTable table{{kPool, kTexts, kFormSets, kKeyNames, {len(entries)}}};")
    lines.append("  return table;")
    lines.append("}\n")
    lines.append("}  // namespace quorvane::l10n")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true", help="validate the tables only")
    mode.add_argument("--out", help="folder for the generated sources")
    parser.add_argument("tables", nargs="+")
    args = parser.parse_args()

    entries, problems = validate(sorted(args.tables))
    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        print(f"message tables: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    counts = review_counts(entries)
    print("message tables: awaiting review: " + ", ".join(f"{lang} {counts[lang]}" for lang in OTHER_LANGUAGES))
    if args.check:
        return 0
    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, "app_localizations.h"), generate_header(entries))
    write_if_changed(os.path.join(args.out, "app_localizations.cpp"), generate_members(entries))
    write_if_changed(os.path.join(args.out, "app_message_table.cpp"), generate_data(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
