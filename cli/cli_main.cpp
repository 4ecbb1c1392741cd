#include "cli/cli_main.h"

#include "cli/command_line.h"
#include "cli/file_runner.h"
#include "sembrik/version.h"

namespace sembrik::cli {
namespace {

// The BSD convention for a command used wrongly, which scripts recognise.
constexpr int kUsageStatus = 64;

int exitStatus(FileOutcome worst) {
  switch (worst) {
    case FileOutcome::Done: return 0;
    case FileOutcome::Stopped: return 1;
    case FileOutcome::IoError: return 2;
  }
  return 2;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const Invocation invocation = parseCommandLine(args);
  switch (invocation.action) {
    case Invocation::Action::Help:
      out << usageText() << '\n' << helpText();
      return 0;
    case Invocation::Action::Version:
      out << "sembrik-cli " << kVersion << '\n';
      return 0;
    case Invocation::Action::UsageError:
      err << "sembrik-cli: " << invocation.problem << '\n'
          << usageText() << "Try 'sembrik-cli --help' for more.\n";
      return kUsageStatus;
    case Invocation::Action::Run:
      break;
  }
  TerminalProgress progress(err);
  const bool showProgress = errIsTerminal && !invocation.quiet;
  return exitStatus(runOnFiles(invocation.command, invocation.files, out, err, showProgress ? &progress : nullptr));
}

}  // namespace sembrik::cli
