#!/usr/bin/env python3
"""Sorts test sources into unity batches whose files cannot clash.

Test files keep their helpers under short file-local names (`session`, `Fixture`, `kLapMs`). Two files that
declare the same name in the same namespace cannot share one translation unit, so this script reads the names
each file declares at namespace scope and puts files together only when their names are disjoint. A file that
opens another namespace with a using-directive ends its batch, so the directive reaches no other file.

Usage: unity_test_groups.py [--library] OUTPUT.cmake BATCH_SIZE FILE...
Writes `set(quorvane_unity_order ...)` (the sources in batch order) and one UNITY_GROUP per source.
With --library the files are a library's: a using-directive also brings in what the file itself and the project
headers it includes declare in the namespace it opens.
"""

import os
import pickle
import re
import sys

SKIPPED_CALLS = {
    "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "TYPED_TEST_SUITE", "TYPED_TEST_SUITE_P",
    "REGISTER_TYPED_TEST_SUITE_P", "INSTANTIATE_TEST_SUITE_P", "INSTANTIATE_TYPED_TEST_SUITE_P",
    "GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST", "static_assert",
}
# Macros whose first argument is the name they declare.
NAMING_MACROS = re.compile(r"^(MATCHER\w*|ACTION\w*|Q_DECLARE_METATYPE)$")
HARMLESS_DIRECTIVES = {"std::chrono_literals", "std::literals", "std::string_literals", "std::literals::chrono_literals"}
IDENT = re.compile(r"[A-Za-z_]\w*")


def strip_comments_and_literals(text):
    """Blanks comments, string and character literals (raw strings included), keeping the braces of the code."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delim = text[i + 2:k]
            end = text.find(")" + delim + '"', k)
            i = n if end < 0 else end + len(delim) + 2
            out.append('""')
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            j = i
            while True:
                e = text.find("\n", j)
                if e < 0 or text[e - 1] != "\\":
                    break
                j = e + 1
            i = n if e < 0 else e
        else:
            out.append(c)
            i += 1
    return "".join(out)


def skip_angles(tokens, i):
    depth = 0
    while i < len(tokens):
        if tokens[i] == "<":
            depth += 1
        elif tokens[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif tokens[i] == ">>":
            depth -= 2
            if depth <= 0:
                return i + 1
        i += 1
    return i


def without_attributes(tokens):
    """The tokens without attributes ([[noreturn]], [[nodiscard]], ...), which come before a declared name."""
    out = []
    i = 0
    while i < len(tokens):
        if tokens[i] == "[" and i + 1 < len(tokens) and tokens[i + 1] == "[":
            depth = 0
            while i < len(tokens):
                depth += 1 if tokens[i] == "[" else -1 if tokens[i] == "]" else 0
                i += 1
                if depth == 0:
                    break
            continue
        out.append(tokens[i])
        i += 1
    return out


def declared_name(tokens):
    """The name a namespace-scope statement declares, with True for a using-declaration; None if none."""
    tokens = without_attributes(tokens)
    while tokens and tokens[0] == "template":
        tokens = tokens[skip_angles(tokens, 1):]
    if not tokens:
        return None
    if tokens[0] == "namespace" and "=" in tokens:
        return tokens[1], True  # an alias may be repeated as long as it names the same namespace
    if tokens[0] == "using":
        if len(tokens) > 2 and tokens[2] == "=":
            return tokens[1], False
        last = tokens[-1].split("::")[-1] if len(tokens) > 1 else ""
        return (last, True) if IDENT.fullmatch(last) else None
    for key in ("struct", "class", "union", "enum"):
        if key in tokens[:3]:
            rest = tokens[tokens.index(key) + 1:]
            rest = [t for t in rest if t not in ("class", "struct", "final")]
            return (rest[0], False) if rest and IDENT.fullmatch(rest[0]) else None
    head = []
    depth = 0
    for t in tokens:
        if t == "<":
            depth += 1
        elif t in (">", ">>"):
            depth -= 1 if t == ">" else 2
        elif depth <= 0 and t in ("=", "(", "{", "[", ";", ":"):
            if t == "(" and head and NAMING_MACROS.match(head[-1]):
                after = tokens[tokens.index("(") + 1:]
                return (after[0], False) if after and IDENT.fullmatch(after[0]) else None
            break
        elif depth <= 0:
            head.append(t)
    if not head or not IDENT.fullmatch(head[-1]) or head[-1] in SKIPPED_CALLS or "operator" in head:
        return None
    return head[-1], False


_known = {}  # path -> (mtime, size, result) of files read before, kept beside the output between runs


def file_names(path):
    """The (namespace, name, is_using_declaration) entries a file declares, and whether it opens a namespace."""
    stat = os.stat(path)
    kept = _known.get(path)
    if kept and kept[0] == stat.st_mtime_ns and kept[1] == stat.st_size:
        return kept[2]
    # Frozen, so that a caller adding to what it got leaves the kept entry as the file has it.
    result = tuple(frozenset(part) if isinstance(part, set) else part for part in read_file_names(path))
    _known[path] = (stat.st_mtime_ns, stat.st_size, result)
    return result


def read_file_names(path):
    text = strip_comments_and_literals(open(path, encoding="utf-8").read())
    tokens = re.findall(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*|::|>>|[{}();=<>\[\]:]|\S", text)
    names = set()
    opened = set()  # full paths of the namespaces the file opens
    qualifiers = set()  # (scope, first component) of every qualified name the file uses
    opens_namespace = False
    directives = set()  # (scope, namespace) of each using-directive
    stack = []  # one entry a brace: the namespace name ("" for anonymous) or None for any other block
    statement = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(s is not None for s in stack)
        if "::" in t and not t.startswith("::"):
            qualifiers.add(("::".join(x for x in stack if x), t.split("::")[0]))
        if t == "{":
            if at_namespace_scope and statement and statement[0] == "namespace":
                stack.append("::".join(x for x in statement[1:] if x != "inline"))
                opened.add("::".join(x for x in stack if x))
                statement = []
            else:
                if at_namespace_scope and statement:
                    found = declared_name(statement)
                    if found:
                        names.add(("::".join(s for s in stack if s), found[0], found[1]))
                stack.append(None)
                statement = statement if not at_namespace_scope else ["{block}"]
        elif t == "}":
            if stack:
                stack.pop()
            if all(s is not None for s in stack) and statement == ["{block}"]:
                statement = []
        elif not at_namespace_scope:
            pass
        elif t == ";":
            if statement and statement != ["{block}"]:
                if statement[0] == "using" and len(statement) > 2 and statement[1] == "namespace":
                    if statement[2] not in HARMLESS_DIRECTIVES:
                        opens_namespace = True
                        directives.add(("::".join(x for x in stack if x), statement[2]))
                else:
                    found = declared_name(statement)
                    if found:
                        names.add(("::".join(s for s in stack if s), found[0], found[1]))
            statement = []
        else:
            if statement == ["{block}"]:
                statement = []
            statement.append(t)
        i += 1
    return names, opens_namespace, opened, qualifiers, directives


def directive_names(directives, headers):
    """The names a file's using-directives bring into its own scope, from the test headers it includes."""
    out = set()
    for scope, target in directives:
        for header in headers:
            for ns, name, _ in file_names(header)[0]:
                if ns == target or ns.endswith("::" + target):
                    out.add((scope, name, False))
    return out


INCLUDE = re.compile(r'^\s*#\s*include\s+"(tests/[^"]+)"', re.M)
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+\.h)"', re.M)
NAMESPACE = re.compile(r"\bnamespace\s+([A-Za-z_][\w:]*)\s*\{")


def included_test_headers(path, root, seen):
    """The test headers a file includes, directly or through other test headers."""
    for match in INCLUDE.finditer(open(path, encoding="utf-8").read()):
        header = os.path.join(root, match.group(1))
        if header not in seen and os.path.exists(header):
            seen.add(header)
            included_test_headers(header, root, seen)
    return seen


def included_project_headers(path, root, seen):
    """The project headers a file includes, directly or through other project headers."""
    for match in PROJECT_INCLUDE.finditer(open(path, encoding="utf-8", errors="replace").read()):
        header = os.path.join(root, match.group(1))
        if header not in seen and os.path.exists(header):
            seen.add(header)
            included_project_headers(header, root, seen)
    return seen


def own_directive_names(directives, names):
    """The names a file declares in a namespace that its own using-directive opens, as seen where it opens it."""
    out = set()
    for scope, target in directives:
        nominated = target if target.startswith(scope + "::") or not scope else scope + "::" + target
        for ns, name, _ in names:
            if ns == nominated or ns == target:
                out.add((scope, name, False))
    return out


def library_namespaces(root):
    """Every namespace the application's sources and the shared test support open."""
    found = set()
    for area in ("core", "desktop", "ui", "overlay", "l10n", "runner", "exportkit", "tests/support"):
        for folder, _, files in os.walk(os.path.join(root, area)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
                    found.update(NAMESPACE.findall(text))
    return found


def introduced(paths, known):
    """(parent, name) of each namespace that only the tests open: a name that hides another for a later file."""
    out = set()
    for path in paths:
        parts = path.split("::")
        for depth in range(1, len(parts)):
            if "::".join(parts[:depth + 1]) not in known:
                out.add(("::".join(parts[:depth]), parts[depth]))
    return out


def hides(introducing, using):
    """Whether a namespace one file brings in changes what a qualified name of another file means."""
    for parent, name in introducing:
        for scope, first in using:
            if first == name and (scope == parent or scope.startswith(parent + "::")):
                return True
    return False


def clashes(a, b):
    mine = {(ns, name): using for ns, name, using in a}
    for ns, name, using in b:
        other = mine.get((ns, name))
        if other is not None and not (other and using):
            return True
    return False


def load_known(cache):
    try:
        with open(cache, "rb") as f:
            _known.update(pickle.load(f))
    except (OSError, EOFError, pickle.UnpicklingError, AttributeError, ValueError):
        pass


def save_known(cache):
    try:
        with open(cache + ".tmp", "wb") as f:
            pickle.dump(_known, f)
        os.replace(cache + ".tmp", cache)
    except OSError:
        pass


def main():
    arguments = sys.argv[1:]
    library = bool(arguments) and arguments[0] == "--library"
    if library:
        arguments = arguments[1:]
    output, batch_size, files = arguments[0], int(arguments[1]), sorted(arguments[2:])
    # What each file declares, read again only for files changed since the last run.
    cache = output + ".names"
    load_known(cache)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    known = library_namespaces(root)
    batches = []  # [names, files, closed, introduced namespaces, qualifiers]
    for path in files:
        names, opens_namespace, opened, qualifiers, directives = file_names(path)
        headers = included_test_headers(path, root, set())
        for header in headers:
            opened |= file_names(header)[2]
        if library and directives:
            names = set(names) | own_directive_names(directives, names)
            headers = headers | included_project_headers(path, root, set())
        names |= directive_names(directives, headers)
        brings = introduced(opened, known)
        for batch in batches:
            if (not batch[2] and len(batch[1]) < batch_size and not clashes(batch[0], names)
                    and not hides(brings, batch[4]) and not hides(batch[3], qualifiers)):
                break
        else:
            batch = [set(), [], False, set(), set()]
            batches.append(batch)
        batch[0] |= names
        batch[3] |= brings
        batch[4] |= qualifiers
        batch[1].append(path)
        if opens_namespace or len(batch[1]) >= batch_size:
            batch[2] = True
    lines = ["# Generated by cmake/unity_test_groups.py: unity batches of test files whose names cannot clash."]
    lines.append("set(quorvane_unity_order")
    lines += [f'  "{p}"' for batch in batches for p in batch[1]]
    lines.append(")")
    for number, batch in enumerate(batches):
        for p in batch[1]:
            lines.append(f'set_property(SOURCE "{p}" PROPERTY UNITY_GROUP "batch_{number}")')
    text = "\n".join(lines) + "\n"
    os.makedirs(os.path.dirname(output), exist_ok=True)
    save_known(cache)
    try:
        if open(output, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
