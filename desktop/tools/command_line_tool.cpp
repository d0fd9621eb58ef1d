/*
 * Turns a command line into a ToolArguments, or into the exit status that ends the run early.
 * readToolCommandLine drives it: ToolArguments::parse feeds the tool's option table to
 * QCommandLineParser and copies out the result, then the informational options are answered or the
 * caller's callback takes the arguments. Problems travel as exceptions, BadUsage or RefusedInput,
 * and become a message and a status only in readToolCommandLine.
 */
#include "desktop/tools/command_line_tool.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <exception>


namespace quorvane::desktop {
namespace {

// Not listed by the tools' --help: the build writes each tool's man page with it.
const ToolOption kManPageOption{{"man"}, "", "print the man page and exit", ""};

QStringList qtNames(const ToolOption& option) {
  QStringList names;
  for (const auto& name : option.names) names << QString::fromStdString(name);
  return names;
}

// Names are matched exactly and without dashes, and each alias counts. The result points into
// `options`, so it lasts only until that vector changes.
const ToolOption* optionNamed(const std::vector<ToolOption>& options, const QString& name) {
  for (const auto& option : options) {
    if (std::find(option.names.begin(), option.names.end(), name.toStdString()) != option.names.end()) return &option;
  }
  return nullptr;
}

// What was wrong with a command line QCommandLineParser refused, in the tools' own words.
std::string problemOf(const QCommandLineParser& parser, const QStringList& arguments,
                      const std::vector<ToolOption>& options) {
  const QStringList unknown = parser.unknownOptionNames();
  QString last;
  for (const QString& argument : arguments.mid(1)) {
    // What follows "--" is an operand, so it can neither be blamed nor count as the last option.
    if (argument == QStringLiteral("--")) break;
    last = argument;
    if (!argument.startsWith(u'-') || argument == QStringLiteral("-")) continue;
    // For "--bulk=yes", `written` is "--bulk" and `name` is "bulk"; if that option has an empty
    // valueName, the message is "--bulk takes no value".
    const QString written = argument.section(u'=', 0, 0);
    const QString name = written.mid(written.startsWith(QStringLiteral("--")) ? 2 : 1);
    if (unknown.contains(name)) return "unknown option " + written.toStdString();
    const ToolOption* option = optionNamed(options, name);
    if (option != nullptr && option->valueName.empty() && argument.contains(u'=')) {
      return written.toStdString() + " takes no value";
    }
  }
  // QCommandLineParser takes the next argument as a value whatever it is, so a value is only missing after the
  // last one.
  if (last.startsWith(u'-') && optionNamed(options, last.mid(last.startsWith(QStringLiteral("--")) ? 2 : 1))) {
    return "missing value for " + last.toStdString();
  }
  return parser.errorText().toStdString();
}

}  // namespace

ToolArguments ToolArguments::parse(const ToolDescription& tool, const QStringList& arguments) {
  std::vector<ToolOption> options = tool.allOptions();
  // The application lists it in its own table.
  if (optionNamed(options, QStringLiteral("man")) == nullptr) options.push_back(kManPageOption);
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const auto& option : options) {
    parser.addOption(QCommandLineOption(qtNames(option), QString::fromStdString(option.description),
                                        QString::fromStdString(option.valueName)));
  }
  if (!parser.parse(arguments)) throw BadUsage(problemOf(parser, arguments, options));

  ToolArguments read;
  for (const auto& option : options) {
    Given given{option, {}, false};
    // One name is enough, since the parser pools the values of an option's aliases. Each table
    // entry therefore needs at least one name.
    const QString name = QString::fromStdString(option.names.front());
    // Kept apart from the values because a switch that was given has none.
    given.set = parser.isSet(name);
    for (const QString& value : parser.values(name)) given.values.push_back(value.toStdString());
    read.given_.push_back(std::move(given));
  }
  for (const QString& operand : parser.positionalArguments()) read.operands_.push_back(operand.toStdString());
  return read;
}

// Options that were not given are found too, with `set` false; null means the table has no such
// name.
const ToolArguments::Given* ToolArguments::find(std::string_view name) const {
  for (const auto& given : given_) {
    if (std::find(given.option.names.begin(), given.option.names.end(), name) != given.option.names.end()) {
      return &given;
    }
  }
  return nullptr;
}

bool ToolArguments::isSet(std::string_view name) const {
  const Given* given = find(name);
  return given != nullptr && given->set;
}

std::optional<std::string> ToolArguments::value(std::string_view name) const {
  const Given* given = find(name);
  if (given == nullptr || given->values.empty()) return std::nullopt;
  // "--out a --out b" collects two values and is refused here, when the value is read, rather than
  // during parsing.
  if (given->values.size() > 1) throw BadUsage(optionSpelling(std::string(name)) + " given more than once");
  return given->values.front();
}

void ToolArguments::requireOptionsOf(std::string_view command) const {
  for (const auto& given : given_) {
    // An empty command marks an option that belongs to no particular subcommand, so it passes for
    // every one.
    if (given.set && !given.option.command.empty() && given.option.command != command) {
      throw BadUsage(optionSpelling(given.option.names.back()) + " is an option of " + given.option.command);
    }
  }
}

std::optional<int> readToolCommandLine(const ToolDescription& tool, const QStringList& arguments,
                                       const std::function<void(const ToolArguments&)>& take) {
  try {
    const ToolArguments read = ToolArguments::parse(tool, arguments);
    // Answered before `take` runs, so --help works even without arguments that `take` would insist
    // on. An unknown option beside it still ends in bad usage, because parsing comes first.
    if (read.isSet("help")) {
      std::fputs(toolHelpText(tool).c_str(), stdout);
      return 0;
    }
    if (read.isSet("version")) {
      printLine(stdout, toolVersionText(tool));
      return 0;
    }
    if (read.isSet("man")) {
      std::fputs(toolManPage(tool).c_str(), stdout);
      return 0;
    }
    // Inside the try, so that a BadUsage or RefusedInput thrown by the callback gets the same
    // message and status; other exceptions pass through to the caller.
    take(read);
    return std::nullopt;
  } catch (const BadUsage& problem) {
    printLine(stderr, tool.name + ": " + problem.what() + "; see --help");
    return 2;
  } catch (const RefusedInput& refused) {
    printLine(stderr, refused.what());
    return 1;
  }
}

}  // namespace quorvane::desktop
