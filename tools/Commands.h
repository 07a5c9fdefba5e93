// The commands of oiltool. Each runs with the arguments that follow its name,
// returns its exit status (0, or 1 after a damaged input it went on with) and
// raises for every failure that ends it.
#pragma once

#include <string>
#include <vector>

namespace tessaro::oiltool {

struct TCommand {
  const char* Name;
  const char* Synopsis;  // one line, after "oiltool "
  const char* Help;      // the rest of "oiltool NAME --help"
  int (*Run)(const std::vector<std::string>& args);
};

extern const TCommand kListCommand;
extern const TCommand kExtractCommand;
extern const TCommand kPackCommand;
extern const TCommand kJoinCommand;
extern const TCommand kRenderCommand;
extern const TCommand kRemoveCommand;
extern const TCommand kMoveCommand;
extern const TCommand kSetCommand;
extern const TCommand kSheetCommand;

}  // namespace tessaro::oiltool
