/*
 * Turns a ToolDescription into its version line, --help text and man page, returned as strings for
 * the caller to print. Help and man page both take their options from optionSections, which groups
 * the result of allOptions, so they list the same options in the same order. The help pads terms
 * into columns, while the man page passes the tool's own texts through troffText before adding
 * markup around them.
 */
#include "desktop/tools/tool_description.h"

#include <algorithm>
#include <cctype>

#include "desktop/platform/desktop_app_version.h"

namespace quorvane::desktop {
namespace {

std::string toUpper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "-h, --help", "--track <selectionId>".
std::string optionTerm(const ToolOption& option) {
  std::string term;
  for (const auto& name : option.names) term += (term.empty() ? "" : ", ") + optionSpelling(name);
  // The value follows the last name only: names "o" and "out" with value "DIR" give "-o, --out
  // DIR".
  if (!option.valueName.empty()) term += " " + option.valueName;
  return term;
}

// The option sections in the order they are listed: the tool's own, then one per subcommand.
std::vector<std::pair<std::string, std::vector<ToolTerm>>> optionSections(const ToolDescription& tool) {
  // The unnamed section exists from the start, so it stays first even when a subcommand's option
  // is listed before the tool's own.
  std::vector<std::pair<std::string, std::vector<ToolTerm>>> sections{{"", {}}};
  for (const auto& option : tool.allOptions()) {
    auto section = std::find_if(sections.begin(), sections.end(),
                                [&](const auto& candidate) { return candidate.first == option.command; });
    // insert may reallocate and invalidate iterators, so section is taken anew from its result.
    if (section == sections.end()) section = sections.insert(sections.end(), {option.command, {}});
    section->second.push_back({optionTerm(option), option.description});
  }
  // Added after the loop so that it follows --help and --version, which carry no command and land
  // in this section too.
  sections.front().second.push_back(
      {"--", "end the options: every later argument is " + tool.afterDoubleDash + ", even one starting with -"});
  return sections;
}

void appendTermList(std::string& text, const std::string& heading, const std::vector<ToolTerm>& terms) {
  if (terms.empty()) return;
  std::size_t width = 0;
  for (const auto& term : terms) width = std::max(width, term.term.size());
  text += "\n" + heading + ":\n";
  for (const auto& term : terms) {
    // width is the longest term, so the unsigned subtraction cannot wrap. With "-h, --help" (10)
    // and "--version" (9) the gaps are 2 and 3 spaces.
    text += "  " + term.term + std::string(width - term.term.size() + 2, ' ') + term.meaning + "\n";
  }
}

// Text as troff prints it: backslashes, hyphens and quotes escaped, a line never read as a request.
std::string troffText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-') {
      escaped += "\\-";
    } else if (c == '\'') {
      escaped += "\\(aq";  // a straight quote, as typed
    } else {
      escaped += c;
    }
  }
  // The zero-width \& keeps ".hidden" from being a request. A leading quote, troff's other control
  // character, has already become \(aq. Only the start of the text is checked, so it must be a
  // single line.
  if (!escaped.empty() && escaped.front() == '.') escaped.insert(0, "\\&");
  return escaped;
}

void appendManTerms(std::string& page, const std::vector<ToolTerm>& terms) {
  // .TP takes the next line as the tag and what follows as its indented body, so a term must not
  // contain a line break.
  for (const auto& term : terms) page += ".TP\n\\fB" + troffText(term.term) + "\\fR\n" + troffText(term.meaning) + "\n";
}

}  // namespace

std::string optionSpelling(const std::string& name) { return (name.size() == 1 ? "-" : "--") + name; }

std::vector<ToolOption> ToolDescription::allOptions() const {
  // Works on a copy, so repeated calls never add the two entries twice.
  std::vector<ToolOption> all = options;
  all.push_back({{"h", "help"}, "", "print this help and exit", ""});
  all.push_back({{"version"}, "", "print the version and exit", ""});
  return all;
}

std::string toolVersionText(const ToolDescription& tool) {
  return tool.name + " " + std::string(DesktopAppVersion::kCompiledVersion) + " (" +
         std::string(DesktopAppVersion::kCompiledBuildId) + ")";
}

std::string toolHelpText(const ToolDescription& tool) {
  std::string text;
  for (std::size_t i = 0; i < tool.synopsis.size(); ++i) {
    // Seven spaces match the width of "usage: ", lining up the later forms under the first.
    text += (i == 0 ? "usage: " : "       ") + tool.name + " " + tool.synopsis[i] + "\n";
  }
  text += "\n";
  for (const auto& line : tool.description) text += line + "\n";
  appendTermList(text, "Commands", tool.commands);
  for (const auto& [command, options] : optionSections(tool)) {
    appendTermList(text, command.empty() ? "Options" : "Options of " + command, options);
  }
  appendTermList(text, "Exit status", tool.exitStatuses);
  appendTermList(text, "Environment", tool.environment);
  return text;
}

std::string toolManPage(const ToolDescription& tool) {
  std::string page = ".TH " + troffText(toUpper(tool.name)) + " 1 \"\" \"Quorvane " +
                     std::string(DesktopAppVersion::kCompiledVersion) + "\" \"User Commands\"\n";
  page += ".SH NAME\n" + troffText(tool.name) + " \\- " + troffText(tool.summary) + "\n";
  // No-fill mode keeps each form on its own line; .fi must follow before the description, whose
  // lines are meant to flow together.
  page += ".SH SYNOPSIS\n.nf\n";
  for (const auto& form : tool.synopsis) page += "\\fB" + troffText(tool.name) + "\\fR " + troffText(form) + "\n";
  page += ".fi\n.SH DESCRIPTION\n";
  for (const auto& line : tool.description) page += troffText(line) + "\n";
  if (!tool.commands.empty()) {
    page += ".SH COMMANDS\n";
    appendManTerms(page, tool.commands);
  }
  page += ".SH OPTIONS\n";
  for (const auto& [command, options] : optionSections(tool)) {
    // The quotes keep a name of several words, such as "cars add", within one heading argument.
    if (!command.empty()) page += ".SS \"Options of " + troffText(command) + "\"\n";
    appendManTerms(page, options);
  }
  page += ".SH \"EXIT STATUS\"\n";
  appendManTerms(page, tool.exitStatuses);
  if (!tool.environment.empty()) {
    page += ".SH ENVIRONMENT\n";
    appendManTerms(page, tool.environment);
  }
  return page;
}

}  // namespace quorvane::desktop
