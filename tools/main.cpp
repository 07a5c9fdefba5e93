// oiltool: Tessaro's command-line companion. Lists, extracts, packs, joins,
// renders and edits image-list files through the library's own classes.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Commands.h"
#include "Diagnostics.h"
#include "MetafilePlayer.h"
#include "Startup.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

// PrintUsage lists the commands in this order, and Run picks the one whose name equals the first
// argument.
constexpr std::array kCommands = {&kListCommand,   &kExtractCommand, &kPackCommand,
                                  &kJoinCommand,   &kRenderCommand,  &kSheetCommand,
                                  &kRemoveCommand, &kMoveCommand,    &kSetCommand};

constexpr const char* kExitStatusHelp =
    "Exit status: 0 success; 1 a file's content was damaged or refused; 2 a usage\n"
    "error, or a file that cannot be opened or created. Messages go to stderr.\n";

void PrintUsage() {
  std::string text = "Usage: oiltool COMMAND [ARGUMENTS]\n\nCommands:\n";
  for (const TCommand* command : kCommands)
    text += std::string("  oiltool ") + command->Synopsis + "\n";
  text += "\nRun 'oiltool COMMAND --help' for what a command does, 'oiltool --version'\n";
  text += "for the version.\n";
  text += kExitStatusHelp;
  std::fputs(text.c_str(), stdout);
}

void PrintCommandHelp(const TCommand& command) {
  // Every help text ends with a newline, and the format adds one more, which leaves a blank line
  // before the exit-status text.
  std::printf("Usage: oiltool %s\n\n%s\n%s", command.Synopsis, command.Help, kExitStatusHelp);
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw EUsageError("no command given (see 'oiltool --help')");
  const std::string& name = args[0];
  // The help words and --version are checked before command names, so they work in place of a
  // command.
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage();
    return kExitSuccess;
  }
  if (name == "--version") {
    std::printf("oiltool %s\n", TESSARO_VERSION);
    return kExitSuccess;
  }
  for (const TCommand* command : kCommands) {
    if (name != command->Name) continue;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // WantsHelp looks only at the command's own arguments. A help request prints the help and does
    // not run the command.
    if (WantsHelp(rest)) {
      PrintCommandHelp(*command);
      return kExitSuccess;
    }
    return command->Run(rest);
  }
  throw EUsageError("unknown command " + name + " (see 'oiltool --help')");
}

}  // namespace
}  // namespace tessaro::oiltool

int main(int argc, char** argv) {
  using namespace tessaro::oiltool;
  // Registration happens inside the try, so that a failure there is reported like any command's
  // failure.
  try {
    tessaro::RegisterStartupGraphicClasses();
    tessaro::RegisterMetafilePlayer();
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (...) {
    // An exception of any type becomes one message and an exit status through ReportFailure.
    return ReportFailure(std::current_exception());
  }
}
