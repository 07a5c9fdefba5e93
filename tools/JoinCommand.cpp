// oiltool join OUT.oil [IN.oil...]: the window's joining, without the window.
#include <cstdint>
#include <new>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Diagnostics.h"
#include "Joiner.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

// A view that shows nothing: it only counts the drop-down entries, which the
// joining logic reads back for its count text, and tells whether an add is
// copying items (its progress shown), so that a failure can be placed.
class TSilentJoinerView : public TJoinerView {
 public:
  void AddName(const std::string&) override { ++names_; }
  int32_t NameCount() const override { return names_; }
  void SetProgressVisible(bool visible) override { copying_ = visible; }
  void SetProgressPosition(int32_t) override {}
  void StepProgress() override {}
  void SetPanelText(int32_t, const std::string&) override {}
  void ShowPicture(const TPicture&) override {}

  bool Copying() const { return copying_; }

 private:
  int32_t names_ = 0;
  bool copying_ = false;
};

// The failure that ended the add of `input`, named by the input and, when it
// came while items were copied, by the index of the input's item that failed.
// A file that cannot be opened names itself already.
[[noreturn]] void RethrowNamed(const std::string& input, const TSilentJoinerView& view,
                               int32_t namesBefore) {
  std::string where = input + ": ";
  if (view.Copying()) where += "item " + std::to_string(view.NameCount() - namesBefore) + ": ";
  try {
    throw;
  } catch (const EFOpenError&) {
    throw;
  } catch (const Exception& failure) {
    throw ERefusedInput(where + failure.Message());
  } catch (const std::bad_alloc&) {
    throw ERefusedInput(where + kOutOfMemory);
  }
}

int RunJoin(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("join", args, {});
  RequireOperands("join", arguments, 1, SIZE_MAX);

  TLoadFailureLog failures;
  TSilentJoinerView view;
  TJoiner joiner(view);
  int status = kExitSuccess;
  for (size_t i = 1; i < arguments.Operands.size(); ++i) {
    const std::string& input = arguments.Operands[i];
    const int32_t namesBefore = view.NameCount();
    try {
      joiner.AddFile(input);
    } catch (...) {
      // A damaged file reported before the failure that ended its add.
      failures.Flush(input);
      RethrowNamed(input, view, namesBefore);
    }
    // A damaged file adds the items read before the damage, as in the window.
    if (failures.Flush(input) != kExitSuccess) status = kExitContent;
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
    "A damaged IN.oil is reported with its name and its items read before the damage\n"
    "are joined; OUT.oil is still written and the exit status is 1. An IN.oil that\n"
    "cannot be opened (status 2), or a picture whose width or height is 0 (status 1,\n"
    "\"IN.oil: item N: Division by zero\", N its index in IN.oil), ends the join\n"
    "without writing OUT.oil. With no IN.oil, OUT.oil is an empty list.\n",
    RunJoin};

}  // namespace tessaro::oiltool
