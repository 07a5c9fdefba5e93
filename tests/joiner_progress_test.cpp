// The long pieces of work of the joining logic's commands (reading the file of
// an add, writing the list of a save) go through the view, which may run them
// elsewhere while its window stays alive; what they do and the order of
// everything else stay as they are.
#include <gtest/gtest.h>

#include <thread>

#include "Exception.h"
#include "Joiner.h"
#include "TestSupport.h"

namespace tessaro {
namespace {

using testing::BitmapBlock;
using testing::LoadPicture;
using testing::MessageBoxRecorder;
using testing::TempDir;

// Records the calls in order; runs each long piece of work here, or on a
// thread of its own when `threaded` is set.
class WorkRecordingView : public TJoinerView {
 public:
  // When set, RunLongWork starts a thread for the work and joins it before going on, so the call
  // still blocks; the tests run both ways to show the joiner's order of calls does not depend on
  // where the work runs.
  bool threaded = false;
  // Each view call as a short string, in order; the tests compare whole lists, so the exact
  // spelling of each entry matters.
  std::vector<std::string> calls;
  // Names in the order AddName received them; NameCount reports how many there are.
  std::vector<std::string> names;
  // Called just before and just after each piece of work.
  std::function<void(const char*)> around;

  void AddName(const std::string& name) override {
    names.push_back(name);
    calls.push_back("name " + name);
  }
  int32_t NameCount() const override { return static_cast<int32_t>(names.size()); }
  void SetProgressVisible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
  void SetProgressPosition(int32_t p) override { calls.push_back("position " + std::to_string(p)); }
  void StepProgress() override { calls.push_back("step"); }
  void SetPanelText(int32_t panel, const std::string&) override {
    calls.push_back("panel " + std::to_string(panel));
  }
  void ShowPicture(const TPicture&) override { calls.push_back("picture"); }
  // Brackets the work with "begin"/"end" entries and the around hook, and catches whatever the
  // work throws. It rethrows only after "end" is recorded, so even a failing work leaves a matched
  // pair in calls.
  void RunLongWork(TLongWork kind, const std::function<void()>& work) override {
    // Every kind other than LoadFile is recorded as "save".
    const char* name = kind == TLongWork::LoadFile ? "load" : "save";
    calls.push_back(std::string("begin ") + name);
    if (around) around("before");
    // Holds what the work threw on either path, so a failure can cross back from the worker
    // thread.
    std::exception_ptr failure;
    if (threaded) {
      // The lambda takes work and failure by reference; the join below waits for the thread before
      // either leaves scope.
      std::thread worker([&] {
        try {
          work();
        } catch (...) {
          failure = std::current_exception();
        }
      });
      // Joining at once makes the threaded run finish before the call returns, just like the plain
      // run; only the thread the work ran on differs.
      worker.join();
    } else {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // Reached even when the work failed, because the failure is held rather than thrown yet.
    if (around) around("after");
    calls.push_back(std::string("end ") + name);
    // Rethrown on the calling thread, so the joiner sees the same exception type in both runs.
    if (failure) std::rethrow_exception(failure);
  }
};

// Writes an image list file holding one item per name, in order, each with a 3 x 2 bitmap.
void WriteList(const std::filesystem::path& path, const std::vector<std::string>& names) {
  TOmegaImageList list;
  for (const std::string& name : names) {
    TPicture picture;
    LoadPicture(picture, BitmapBlock(3, 2));
    TImageListItem& item = list.ImageList().Add();
    item.SetPicture(&picture);
    item.SetName(name);
  }
  list.ImageList().SaveToFile(path);
}

TEST(JoinerLongWorkTest, AnAddReadsItsFileInsideTheLongWorkBeforeAnythingIsShown) {
  // Each test body runs twice, first with the work in place and then on a thread; SCOPED_TRACE
  // labels the run that a failure comes from.
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "on a thread" : "here");
    TempDir dir;
    WriteList(dir / "two.oil", {"a", "b"});
    WorkRecordingView view;
    view.threaded = threaded;
    TJoiner joiner(view);
    joiner.AddFile(dir / "two.oil");
    // The whole file is read between "begin load" and "end load". Only after that is the bar shown
    // and reset to 0, each name followed by one step, the bar hidden and panel 3 written.
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"begin load", "end load", "show", "position 0", "name a",
                                        "step", "name b", "step", "hide", "panel 3"}));
    // ASSERT, so that Items(1) below is never reached on a shorter list.
    ASSERT_EQ(joiner.WorkingList().ImageList().Count(), 2);
    EXPECT_EQ(joiner.WorkingList().ImageList().Items(1).Name(), "b");
    // The width 3 comes from BitmapBlock(3, 2) in WriteList, which shows the picture data were
    // read as well as the name.
    EXPECT_EQ(joiner.WorkingList().ImageList().Items(1).ImageWidth(), 3);
  }
}

TEST(JoinerLongWorkTest, AFailedOpenLeavesTheLongWorkWithItsFailureAndShowsNothing) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "on a thread" : "here");
    TempDir dir;
    WorkRecordingView view;
    view.threaded = threaded;
    TJoiner joiner(view);
    const auto missing = dir / "missing.oil";
    try {
      joiner.AddFile(missing);
      // Reached only if AddFile returned without throwing.
      ADD_FAILURE() << "the add did not fail";
    } catch (const EFOpenError& failure) {
      EXPECT_EQ(std::string(failure.what()), "Cannot open file " + missing.string());
    }
    // The open failure leaves the work after "end load" is recorded, and nothing follows it: no
    // bar, no name, no panel.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"begin load", "end load"}));
    EXPECT_EQ(joiner.WorkingList().ImageList().Count(), 0);
  }
}

TEST(JoinerLongWorkTest, TheLoadFailureBoxIsShownInsideTheLongWork) {
  TempDir dir;
  WriteList(dir / "whole.oil", {"a", "b"});
  std::vector<uint8_t> bytes = testing::ReadFileBytes(dir / "whole.oil");
  // Dropping the last 12 bytes gives a file that opens but whose reading fails partway.
  bytes.resize(bytes.size() - 12);
  testing::WriteFileBytes(dir / "cut.oil", bytes);

  MessageBoxRecorder boxes;
  WorkRecordingView view;
  // Starting at 99 means a result of 0 or 1 proves the hook actually ran.
  size_t boxesBefore = 99, boxesAfter = 99;
  // Takes the message box count just before and just after the work.
  view.around = [&](const char* when) {
    (std::string(when) == "before" ? boxesBefore : boxesAfter) = boxes.Boxes().size();
  };
  TJoiner joiner(view);
  joiner.AddFile(dir / "cut.oil");
  // 0 before and 1 after: the failure box appears while the work is still running.
  EXPECT_EQ(boxesBefore, 0u);
  EXPECT_EQ(boxesAfter, 1u);
  EXPECT_EQ(view.calls.front(), "begin load");
  // A damaged file does not throw to the caller; the add still goes on to write the count panel.
  EXPECT_EQ(view.calls.back(), "panel 3");
}

TEST(JoinerLongWorkTest, ASaveWritesItsFileInsideTheLongWork) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "on a thread" : "here");
    TempDir dir;
    WriteList(dir / "two.oil", {"a", "b"});
    WorkRecordingView view;
    view.threaded = threaded;
    const auto target = dir / "joined.oil";
    // Both start opposite to the expected result, so the hook must overwrite each of them.
    bool existedBefore = true, existedAfter = false;
    view.around = [&](const char* when) {
      (std::string(when) == "before" ? existedBefore : existedAfter) =
          std::filesystem::exists(target);
    };
    TJoiner joiner(view);
    joiner.AddFile(dir / "two.oil");
    // Drops the add's calls so that only the save's calls are compared.
    view.calls.clear();
    joiner.SaveList(target);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"begin save", "end save"}));
    // The target is missing when the work starts and present when it ends, so the file is written
    // inside the work.
    EXPECT_FALSE(existedBefore);
    EXPECT_TRUE(existedAfter);
    TOmegaImageList reread;
    reread.ImageList().LoadFromFile(target);
    EXPECT_EQ(reread.ImageList().Count(), 2);

    // A save that cannot create its file fails out of the work.
    view.calls.clear();
    // The folder is never created, so the file cannot be made; the exception still passes through
    // "end save" before it reaches the caller.
    EXPECT_THROW(joiner.SaveList(dir / "no-such-folder" / "x.oil"), EFCreateError);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"begin save", "end save"}));
  }
}

// A view that keeps the default: the work runs at once, in place.
class PlainView : public TJoinerView {
 public:
  // Counts the names without keeping them.
  int32_t names = 0;
  void AddName(const std::string&) override { ++names; }
  int32_t NameCount() const override { return names; }
  void SetProgressVisible(bool) override {}
  void SetProgressPosition(int32_t) override {}
  void StepProgress() override {}
  void SetPanelText(int32_t, const std::string&) override {}
  void ShowPicture(const TPicture&) override {}
};

TEST(JoinerLongWorkTest, ByDefaultTheWorkRunsAtOnce) {
  PlainView view;
  bool ran = false;
  // PlainView does not override RunLongWork, so this calls the base class's version; the flag
  // proves the work ran before the call returned.
  view.RunLongWork(TLongWork::SaveList, [&ran] { ran = true; });
  EXPECT_TRUE(ran);
  // An exception thrown by the work reaches the caller with its type unchanged.
  EXPECT_THROW(view.RunLongWork(TLongWork::LoadFile, [] { throw EReadError("Stream read error"); }),
               EReadError);
}

}  // namespace
}  // namespace tessaro
