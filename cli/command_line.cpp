#include "cli/command_line.h"

#include <array>
#include <utility>

namespace sembrik::cli {
namespace {

struct NamedCommand {
  std::string_view name;
  FileCommand command;
};

constexpr std::array kCommands = {
    NamedCommand{"rebuild", rebuildFile},
    NamedCommand{"strip", stripFile},
    NamedCommand{"check", checkFile},
};

Invocation usageError(std::string problem) {
  Invocation invocation;
  invocation.problem = std::move(problem);
  return invocation;
}

Invocation only(Invocation::Action action) {
  Invocation invocation;
  invocation.action = action;
  return invocation;
}

bool isOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

Invocation parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  bool commandSeen = false;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--quiet" || arg == "-q")) {
      invocation.quiet = true;
    } else if (!optionsEnded && isOption(arg)) {
      if (arg == "--help" || arg == "-h") return only(Invocation::Action::Help);
      if (arg == "--version" || arg == "-V") return only(Invocation::Action::Version);
      return usageError("unknown option '" + arg + "'");
    } else if (!commandSeen) {
      for (const auto& named : kCommands) {
        if (named.name == arg) invocation.command = named.command;
      }
      if (invocation.command == nullptr) return usageError("unknown command '" + arg + "'");
      commandSeen = true;
    } else {
      invocation.files.push_back(arg);
    }
  }
  if (!commandSeen) return usageError("no command given");
  if (invocation.files.empty()) return usageError("no file given");
  invocation.action = Invocation::Action::Run;
  return invocation;
}

std::string_view usageText() {
  return "Usage: sembrik-cli rebuild FILE...\n"
         "       sembrik-cli strip FILE...\n"
         "       sembrik-cli check FILE...\n"
         "       sembrik-cli --help | --version\n";
}

std::string_view helpText() {
  return "Repairs partially downloaded AVI files in place, one file after another.\n"
         "\n"
         "Commands:\n"
         "  rebuild  index each file's complete movie chunks, hide the rest behind JUNK headers\n"
         "           and write the new index behind the download; nothing downloaded is removed\n"
         "  strip    give each rebuilt file back as it was downloaded, removing its index\n"
         "  check    report what a rebuild would find and do; changes nothing\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help\n"
         "  -V, --version  show the version\n"
         "  -q, --quiet    no progress line on standard error\n"
         "  --             end of options; a file name may then begin with '-'\n"
         "\n"
         "Every message goes to standard output as FILE: MESSAGE. An I/O error that stops a\n"
         "file goes to standard error as FILE: I/O error N: TEXT, and the next file still runs.\n"
         "A rebuild keeps its temporary index file $TEMP.IDX in the current directory.\n"
         "When standard error is a terminal, a file that takes longer than a second shows its\n"
         "progress there on one line: percent of the movie list walked, speed and time left.\n"
         "\n"
         "Exit status: 0 every file done (check: inspected), 1 some file stopped at a check,\n"
         "2 some file had an I/O error, 64 usage error.\n";
}

}  // namespace sembrik::cli
