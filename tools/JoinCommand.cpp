// oiltool join OUT.oil [IN.oil...]: the window's joining, without the window.
#include <cstdint>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Diagnostics.h"
#include "Joiner.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

// A view that shows nothing: it only counts the drop-down entries, which the
// joining logic reads back for its count text.
class TSilentJoinerView : public TJoinerView {
 public:
  void AddName(const std::string&) override { ++names_; }
  int32_t NameCount() const override { return names_; }
  void SetProgressVisible(bool) override {}
  void SetProgressPosition(int32_t) override {}
  void StepProgress() override {}
  void SetPanelText(int32_t, const std::string&) override {}
  void ShowPicture(const TPicture&) override {}

 private:
  int32_t names_ = 0;
};

int RunJoin(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("join", args, {});
  RequireOperands("join", arguments, 1, SIZE_MAX);

  TLoadFailureLog failures;
  TSilentJoinerView view;
  TJoiner joiner(view);
  int status = kExitSuccess;
  for (size_t i = 1; i < arguments.Operands.size(); ++i) {
    try {
      joiner.AddFile(arguments.Operands[i]);
    } catch (...) {
      // A damaged file reported before the failure that ended its add.
      failures.Flush();
      throw;
    }
    // A damaged file adds the items read before the damage, as in the window.
    if (failures.Flush() != kExitSuccess) status = kExitContent;
  }
  joiner.SaveList(arguments.Operands[0]);
  return status;
}

}  // namespace

const TCommand kJoinCommand{
    "join", "join OUT.oil [IN.oil...]",
    "Joins the items of every IN.oil, in order, into OUT.oil exactly as the Tessaro\n"
    "window does when the files are added one after another and the list is saved:\n"
    "names, pictures, tile sizes and transparency are kept, file paths are dropped.\n"
    "A damaged IN.oil is reported and its items read before the damage are joined;\n"
    "OUT.oil is still written and the exit status is 1. An IN.oil that cannot be\n"
    "opened (status 2), or a picture whose width or height is 0 (status 1), ends the\n"
    "join without writing OUT.oil. With no IN.oil, OUT.oil is an empty list.\n",
    RunJoin};

}  // namespace tessaro::oiltool
