#pragma once

#include <string>
#include <vector>

namespace quorvane::desktop {

// One option of a command-line tool: what it parses, what --help lists and what the man page describes.
struct ToolOption {
  std::vector<std::string> names;  // without dashes; a one-letter name is written "-h", a longer one "--help"
  std::string valueName;           // as the usage writes it ("DIR", "gpx|vbo|csv|zip"); empty for a switch
  std::string description;         // one line
  std::string command;             // the subcommand it belongs to ("cars add"); empty: any
};

// A subcommand, or anything else a tool lists as a pair of a term and one line.
struct ToolTerm {
  std::string term;
  std::string meaning;
};

// A command-line tool as it describes itself: the one table that --help prints, the man page is made from and
// the command line is parsed with. --help, --version and -- are every tool's and need no entry.
struct ToolDescription {
  std::string name;                     // "quorvane-import"
  std::string summary;                  // the man page's NAME line, after the name
  std::vector<std::string> synopsis;    // each way of calling it, after the name
  std::vector<std::string> description; // lines of one paragraph
  std::vector<ToolTerm> commands;
  std::vector<ToolOption> options;
  std::string afterDoubleDash;          // what an argument after "--" is ("a file", "a word of the command")
  std::vector<ToolTerm> exitStatuses;
  std::vector<ToolTerm> environment;

  // The options with --help and --version after the tool's own.
  std::vector<ToolOption> allOptions() const;
};

// QUORVANE_HOME, which every tool reads as the application does.
inline const ToolTerm kDataFolderVariable{"QUORVANE_HOME", "the data folder (default ~/.local/share/quorvane)"};

// "quorvane-import 0.3.18 (202611031317)": the application's version and build, as its settings page shows them.
std::string toolVersionText(const ToolDescription& tool);

// The --help text: usage, description, commands, every option in one line, exit statuses and environment.
std::string toolHelpText(const ToolDescription& tool);

// The same content as a man page in troff (section 1).
std::string toolManPage(const ToolDescription& tool);

// "--track", "-h".
std::string optionSpelling(const std::string& name);

}  // namespace quorvane::desktop
