// Saving a file as a user means it: the atomic replacement through symbolic
// links, hard links, kept modes and owners, refused and read-only targets,
// folders that take no new file, and names as long as the file system allows.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Exception.h"
#include "Files.h"
#include "TestSupport.h"

namespace tessaro::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kOld = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', '!'};
const Bytes kNew = {'n', 'e', 'w'};

// The user that permission cases run as when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What a save reported: "" when it succeeded, else the failure's message.
std::string Save(const fs::path& path, const Bytes& bytes) {
  try {
    WriteFileReplacing(path, bytes);
    return "";
  } catch (const EFCreateError& failure) {
    return "EFCreateError: " + failure.Message();
  } catch (const Exception& failure) {
    return "other: " + failure.Message();
  }
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class FileSaveTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(FileSaveTest, NewAndReplacedFilesLeaveNothingBeside) {
  const fs::path file = dir_ / "a.oil";
  const mode_t mask = ::umask(022);
  EXPECT_EQ(Save(file, kOld), "");
  EXPECT_EQ(ReadFileBytes(file), kOld);
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_EQ(Save(file, kNew), "");
  EXPECT_EQ(ReadFileBytes(file), kNew);
  ::umask(mask);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"a.oil"});
}

TEST_F(FileSaveTest, ReplacedFileKeepsItsMode) {
  for (const mode_t mode : {0600u, 0640u, 0755u, 0604u}) {
    const fs::path file = dir_ / ("m" + std::to_string(mode));
    WriteFileBytes(file, kOld);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_EQ(Save(file, kNew), "");
    EXPECT_EQ(ReadFileBytes(file), kNew);
    EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
  }
}

TEST_F(FileSaveTest, SymbolicLinksAreFollowedAndStay) {
  fs::create_directories(dir_ / "real");
  fs::create_directories(dir_ / "links");
  const fs::path real = dir_ / "real" / "list.oil";
  WriteFileBytes(real, kOld);
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> links;  // link (under dir_) -> its target
    std::string saved;                                       // the name saved to
    std::string written;                                     // the file that must get the content
  };
  const std::vector<Case> cases = {
      {"relative target, from the link's own folder",
       {{"links/rel.oil", "../real/list.oil"}},
       "links/rel.oil",
       "real/list.oil"},
      {"absolute target", {{"links/abs.oil", real.string()}}, "links/abs.oil", "real/list.oil"},
      {"a chain of links across folders",
       {{"links/first.oil", "second.oil"}, {"links/second.oil", "../real/list.oil"}},
       "links/first.oil",
       "real/list.oil"},
      {"a dangling link creates the file it names",
       {{"links/dangling.oil", "../real/new.oil"}},
       "links/dangling.oil",
       "real/new.oil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(real, kOld);
    for (const auto& [link, target] : c.links) fs::create_symlink(target, dir_ / link);
    EXPECT_EQ(Save(dir_ / c.saved, kNew), "");
    EXPECT_EQ(ReadFileBytes(dir_ / c.written), kNew);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
      EXPECT_EQ(fs::read_symlink(dir_ / link), target);
    }
  }
  EXPECT_EQ(Names(dir_ / "real"), (std::vector<std::string>{"list.oil", "new.oil"}));
}

TEST_F(FileSaveTest, LinkLoopsAndFoldersAreRefused) {
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  fs::create_directories(dir_ / "folder");
  for (const fs::path& path : {dir_ / "loop-a", dir_ / "folder", dir_ / "missing" / "x.oil"})
    EXPECT_EQ(Save(path, kNew), "EFCreateError: Cannot create file " + path.string());
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a"));
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"folder", "loop-a", "loop-b"}));
}

TEST_F(FileSaveTest, EveryHardLinkGetsTheNewContent) {
  const fs::path first = dir_ / "first.oil";
  const fs::path second = dir_ / "second.oil";
  WriteFileBytes(first, kOld);
  fs::create_hard_link(first, second);
  ASSERT_EQ(::chmod(first.c_str(), 0640), 0);
  for (const Bytes& content : {kNew, Bytes(100000, 'x'), kNew}) {
    EXPECT_EQ(Save(second, content), "");
    EXPECT_EQ(ReadFileBytes(first), content);
    EXPECT_EQ(ReadFileBytes(second), content);
    EXPECT_TRUE(fs::equivalent(first, second));
  }
  EXPECT_EQ(fs::hard_link_count(first), 2u);
  EXPECT_EQ(ModeOf(first), 0640u);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"first.oil", "second.oil"}));
}

TEST_F(FileSaveTest, LongestNamesTheFileSystemTakes) {
  for (const size_t length : {244u, 245u, 250u, 255u}) {
    const fs::path file = dir_ / std::string(length, 'n');
    EXPECT_EQ(Save(file, kOld), "") << length;
    EXPECT_EQ(Save(file, kNew), "") << length;
    EXPECT_EQ(ReadFileBytes(file), kNew) << length;
    fs::remove(file);
  }
  EXPECT_TRUE(Names(dir_.path()).empty());
}

// Runs `save` in a child process as an unprivileged user: as nobody when the
// tests run as root (who may write every file), else as the user itself.
// Returns what the save reported.
std::string AsUnprivilegedUser(const std::function<std::string()>& save) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    std::string report = "dropping privileges failed";
    if (::geteuid() != 0 ||
        (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0))
      report = save();
    const ssize_t written = ::write(channel[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[256];
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
  return report;
}

// Hands `path` to the unprivileged user of AsUnprivilegedUser.
void GiveAway(const fs::path& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0) << path;
  }
}

TEST_F(FileSaveTest, PermissionsDecideAsForTheUser) {
  // The unprivileged user must reach the folder.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const fs::path open = dir_ / "open";      // a folder the user may write
  const fs::path closed = dir_ / "closed";  // one the user may not write
  fs::create_directories(open);
  fs::create_directories(closed);
  GiveAway(open);
  ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);

  const fs::path readOnly = open / "read-only.oil";
  WriteFileBytes(readOnly, kOld);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  GiveAway(readOnly);

  ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
  const fs::path writable = closed / "writable.oil";
  WriteFileBytes(writable, kOld);
  ASSERT_EQ(::chmod(writable.c_str(), 0664), 0);
  GiveAway(writable);
  ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
  const fs::path fresh = closed / "fresh.oil";

  // The user may not write the file, though the folder would take a new one.
  EXPECT_EQ(AsUnprivilegedUser([&] { return Save(readOnly, kNew); }),
            "EFCreateError: Cannot create file " + readOnly.string());
  EXPECT_EQ(ReadFileBytes(readOnly), kOld);
  EXPECT_EQ(Names(open), std::vector<std::string>{"read-only.oil"});

  // The file is writable, its folder takes no temporary file: written in place.
  EXPECT_EQ(AsUnprivilegedUser([&] { return Save(writable, kNew); }), "");
  EXPECT_EQ(ReadFileBytes(writable), kNew);
  EXPECT_EQ(ModeOf(writable), 0664u);

  // No file to write and a folder that takes none.
  EXPECT_EQ(AsUnprivilegedUser([&] { return Save(fresh, kNew); }),
            "EFCreateError: Cannot create file " + fresh.string());
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(Names(closed), std::vector<std::string>{"writable.oil"});
  ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);  // lets the folder be removed
}

TEST_F(FileSaveTest, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const fs::path file = dir_ / "theirs.oil";
  WriteFileBytes(file, kOld);
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
  EXPECT_EQ(Save(file, kNew), "");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNogroup);
  EXPECT_EQ(ReadFileBytes(file), kNew);
}

}  // namespace
}  // namespace tessaro::testing
