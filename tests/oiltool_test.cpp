// oiltool as a user runs it: the built program as a process, with its stdout,
// stderr, exit status and the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Graphics.h"
#include "OmegaImageList.h"
#include "TestSupport.h"

// Runs the built oiltool as a child process for each command line and checks its stdout, stderr,
// exit status and the files it leaves in a per-test temporary folder. Oiltool spawns the program
// with stdin from /dev/null and both outputs redirected into shared capture files, waits for it
// and reads the captures back into a ToolRun; Describe and SCOPED_TRACE put the whole run into any
// failure message. PutLE, PutShortString, LengthPrefixed and OilFile assemble .oil files and
// picture payloads byte by byte, while ItemBlocks cuts a written .oil back into per-item byte
// ranges so edits can be compared item by item. Each child gets this process's environ, so
// ScopedEnvironment changes reach the tool. Failures are expected as status 1 or 2 with one
// "oiltool: " line per message on stderr.
extern char** environ;

namespace tessaro::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Running the program.

struct ToolRun {
  bool exited = false;  // false: killed by a signal
  int status = -1;      // the exit status, when it exited
  // The terminating signal number, set only when the child was killed by a signal; it stays 0
  // after a normal exit.
  int signal = 0;
  // The whole of the child's stdout, read from the capture file once the child has ended.
  std::string out;
  std::string err;
};

// Copies the file's bytes unchanged into a string, so output bytes of any value can be compared
// exactly.
std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Starts OILTOOL_PATH with `args`, waits for it to end and returns its outcome. Every run of the
// test binary shares one capture folder, and each run truncates stdout and stderr there, so a
// result holds only its own run's output and runs must not overlap.
ToolRun Oiltool(const std::vector<std::string>& args) {
  // Created on the first call and kept for the whole test binary, apart from each test's dir_, so
  // the capture files never show up among the files a test lists.
  static TempDir captures;
  const fs::path outPath = captures / "stdout";
  const fs::path errPath = captures / "stderr";

  // posix_spawn runs the file named by cargv[0] without searching PATH, so the first argument is
  // the program path itself.
  std::vector<std::string> argv{OILTOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The char pointers point into the strings of argv, which must stay alive until posix_spawn has
  // used them; data() on a non-const string gives the char* the argument array needs.
  for (std::string& arg : argv) cargv.push_back(arg.data());
  // The argument array ends with a null pointer, as execve-style calls require.
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so a tool that reads input sees end of file at once instead of waiting on
  // the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // stdout and stderr go to files rather than pipes, so nothing has to read them while the child
  // runs and a large output cannot block it.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, which is why strerror is given
  // `spawned` below.
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  // The file actions are needed only during the spawn call, so they are released right away.
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run;
  // On failure the default ToolRun (exited false, status -1) is returned, so callers that assert
  // run.exited stop there.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << OILTOOL_PATH << ": " << std::strerror(spawned);
    return run;
  }
  int wstatus = 0;
  // Retries until waitpid reports the child, so an interrupted wait does not leave wstatus
  // unfilled.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  // A normal exit sets exited and status; a signal leaves exited false and records the signal. The
  // captures are read only after the child has ended, so they hold its complete output.
  run.exited = WIFEXITED(wstatus);
  if (run.exited) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

// Builds the text SCOPED_TRACE shows: the command line, then either the exit status or the killing
// signal, then both outputs. For args {"list", "a.oil"} and exit status 1 it starts "oiltool list
// a.oil\n  status 1".
std::string Describe(const std::vector<std::string>& args, const ToolRun& run) {
  std::string text = "oiltool";
  for (const std::string& arg : args) text += " " + arg;
  text += run.exited ? "\n  status " + std::to_string(run.status)
                     : "\n  killed by signal " + std::to_string(run.signal);
  return text + "\n  stdout: " + run.out + "\n  stderr: " + run.err;
}

// Every message is one line "oiltool: ..." on stderr.
bool IsMessageLines(const std::string& err) {
  // The trailing newline is required because every message ends its line, and it also means the
  // find below always meets a newline, so `start` never becomes npos + 1, which would wrap to 0.
  if (err.empty() || err.back() != '\n') return false;
  size_t start = 0;
  // For "oiltool: a\noiltool: b\n" start goes 0, 11, 22, and 22 equals the size, so both lines
  // were checked. An empty line or any line without the 9-character prefix fails the compare.
  while (start < err.size()) {
    if (err.compare(start, 9, "oiltool: ") != 0) return false;
    start = err.find('\n', start) + 1;
  }
  return true;
}

// The run ended by itself, with status 0, 1 or 2, and a failure came with its
// message line.
void ExpectOrderlyEnd(const std::vector<std::string>& args, const ToolRun& run) {
  // Every expectation below reports the command and both outputs. ASSERT_TRUE ends only this
  // helper; the caller goes on to its next run.
  SCOPED_TRACE(Describe(args, run));
  ASSERT_TRUE(run.exited);
  // Only 0, 1 and 2 count as an orderly end. A non-zero status must come with stderr made only of
  // message lines, while status 0 leaves stderr unchecked.
  EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2);
  if (run.status != 0) {
    EXPECT_TRUE(IsMessageLines(run.err));
  }
}

// Collects the bare names in one folder without recursing, sorted because directory_iterator gives
// no order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Splits on '\n' without keeping the separators; a final newline adds no empty line, but an empty
// line between two newlines is kept. "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"} and
// "" gives none, which is how tests count messages.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text without a trailing newline still gets its last line.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Fixtures.

void PutLE(Bytes& out, uint32_t value, int count) {
  // Appends the low `count` bytes of value, least significant first: PutLE(out, 0x0102, 4) appends
  // 02 01 00 00, and count 2 would append 02 01.
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A one-byte length followed by the bytes, with no terminator; the length byte holds values up to
// 255 only, so texts must be at most 255 bytes for the prefix to match.
void PutShortString(Bytes& out, const std::string& text) {
  out.push_back(static_cast<uint8_t>(text.size()));
  PutText(out, text);
}

// A 2 x 2 24-bit BMP as this program writes bitmaps: top row red, green;
// bottom row blue, white (rows stored bottom first, padded to 8 bytes).
const Bytes kBmp2x2 = {
    'B',  'M', 70,   0,    0,    0,    0, 0, 0,    0,    54, 0, 0,    0,  // file header
    40,   0,   0,    0,    2,    0,    0, 0, 2,    0,    0,  0, 1,    0,
    24,   0,  // size, width, height, planes, bits
    0,    0,   0,    0,    16,   0,    0, 0, 0x13, 0x0B, 0,  0, 0x13, 0x0B,
    0,    0,                                   // compression, image size, ppm
    0,    0,   0,    0,    0,    0,    0, 0,   // colours used, important
    0xFF, 0,   0,    0xFF, 0xFF, 0xFF, 0, 0,   // blue, white
    0,    0,   0xFF, 0,    0xFF, 0,    0, 0};  // red, green
// The same bitmap drawn: RGBA, top row first.
const Bytes kBmp2x2Rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// A 0 x 0 24-bit BMP, which the bitmap decoder refuses.
const Bytes kBmp0x0 = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                       0,   0,   0,  0, 0, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                       0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0};

// A placeable Windows metafile with 1440 units per inch, the box 0, 0, 1440,
// 720 (96 x 48 pixels at 96 ppi) and no drawing records: a header record and
// the end record.
const Bytes kWmfBlank = {0xD7, 0xCD, 0xC6, 0x9A, 0,    0,    0,    0, 0,
                         0,    0xA0, 0x05, 0xD0, 0x02, 0xA0, 0x05,  // key, box, inch
                         0,    0,    0,    0,    0xC1, 0x55,        // checksum
                         1,    0,    9,    0,    0,    3,    12,   0, 0,
                         0,    0,    0,    3,    0,    0,    0,    0, 0,  // header record
                         3,    0,    0,    0,    0,    0};                // end record
// The same with the box 0, 0, 0, 0: a picture 0 pixels wide and high.
const Bytes kWmfNoSize = {0xD7, 0xCD, 0xC6, 0x9A, 0,    0,    0, 0, 0, 0, 0, 0, 0,  0, 0xA0, 0x05,
                          0,    0,    0,    0,    0xB1, 0x52, 1, 0, 9, 0, 0, 3, 12, 0, 0,    0,
                          0,    0,    3,    0,    0,    0,    0, 0, 3, 0, 0, 0, 0,  0};

// The smallest icon file: reserved 0, type 0 (the default application icon), no entries.
const Bytes kIconType0 = {0, 0, 0, 0, 0, 0};

// A payload whose first 4 bytes give the length of what follows (a bitmap's
// S), or of the whole payload (a metafile's L).
Bytes LengthPrefixed(const Bytes& file, uint32_t extra = 0) {
  // The prefix is the file's size plus `extra`: a 10-byte file gets prefix 10 with extra 0 and 14
  // with extra 4, counting the prefix too. The file follows unchanged.
  Bytes payload;
  PutLE(payload, static_cast<uint32_t>(file.size()) + extra, 4);
  payload.insert(payload.end(), file.begin(), file.end());
  return payload;
}

// One item for OilFile. The name is always written, even when empty; the Data block and the path
// are written only when non-empty, so an empty block gives an item with no picture at all.
struct OilItem {
  std::string name;  // Windows-1250 bytes
  Bytes block;       // the picture's Data block; none when empty
  std::string filepath;
};

// An .oil file holding `items`, each with its name, its Data block when it
// has one and its path when it has one: the resource header, "TPF0", the root
// with its List, one stream item per item, and the end markers.
Bytes OilFile(const std::vector<OilItem>& items) {
  // The stream is built first because the resource header in front of it stores its length.
  Bytes stream;
  PutText(stream, "TPF0");
  // The root: its class as a short string, then its object name as an empty short string (the
  // single 0 byte), then the "List" property and the tag 0x0E that ItemBlocks expects before the
  // items.
  PutShortString(stream, "TImageListCollectionComponent");
  stream.push_back(0);
  PutShortString(stream, "List");
  stream.push_back(0x0E);
  for (const OilItem& item : items) {
    // Each item opens with 0x01 and holds name, tag and value properties up to its 0 end byte; tag
    // 0x06 is followed by a short string and 0x0A by a 4-byte length and that many bytes, the same
    // forms ItemBlocks skips.
    stream.push_back(0x01);
    PutShortString(stream, "Name");
    stream.push_back(0x06);
    PutShortString(stream, item.name);
    if (!item.block.empty()) {
      PutShortString(stream, "Picture.Data");
      stream.push_back(0x0A);
      PutLE(stream, static_cast<uint32_t>(item.block.size()), 4);
      stream.insert(stream.end(), item.block.begin(), item.block.end());
    }
    if (!item.filepath.empty()) {
      PutShortString(stream, "Filepath");
      stream.push_back(0x06);
      PutShortString(stream, item.filepath);
    }
    stream.push_back(0);
  }
  // Three zero end markers follow the last item; ItemBlocks requires exactly these three and
  // nothing after them.
  stream.insert(stream.end(), {0, 0, 0});
  // The resource header takes 3 + 24 + 3 + 4 = 34 bytes: three bytes, the 24-character name, three
  // more bytes and the stream's length, which is why ItemBlocks starts reading at 38, just past
  // "TPF0".
  Bytes file = {0xFF, 0x0A, 0x00};
  PutText(file, "OMEGAIMAGELISTCOLLECTION");
  file.insert(file.end(), {0x00, 0x30, 0x10});
  PutLE(file, static_cast<uint32_t>(stream.size()), 4);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

// The start of the message for a list that fails to load; the cause follows the final ": ". Tests
// that put the input's name in front use substr(9) to drop "oiltool: ".
const std::string kLoadFailure =
    "oiltool: The stream could not be loaded, either it is corrupt or encrypted!: ";

// Each test gets a fresh TempDir; Path only names a file in it without creating anything, and
// Write stores bytes there and returns the same path, ready to pass to the tool.
class OiltoolTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    WriteFileBytes(dir_ / name, bytes);
    return Path(name);
  }
  Bytes Read(const std::string& path) const { return ReadFileBytes(path); }

  TempDir dir_;
};

// ---------------------------------------------------------------------------
// Command line.

TEST_F(OiltoolTest, HelpGoesToStdoutAndUsageErrorsExitWithTwo) {
  // An empty but valid list, so the usage errors that name it fail on their arguments and not on
  // the file.
  const std::string oil = Write("a.oil", OilFile({}));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 0 is help; status 2 covers missing or extra operands, unknown commands and options, and
  // malformed --tile and --transparent values: no separator, a zero or negative size, non-numbers,
  // a bare 0x, more than eight hex digits, trailing letters and a repeated option.
  const std::vector<Case> cases = {
      {{"--help"}, 0},
      {{"list", "--help"}, 0},
      {{"extract", "--help"}, 0},
      {{"pack", "--help"}, 0},
      {{"join", "--help"}, 0},
      {{"render", "-h"}, 0},
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"list"}, 2},
      {{"list", oil, oil}, 2},
      {{"list", "--bogus", oil}, 2},
      {{"extract", oil}, 2},
      {{"pack"}, 2},
      {{"pack", Path("o.oil"), "--tile"}, 2},
      {{"pack", Path("o.oil"), "--tile", "3"}, 2},
      {{"pack", Path("o.oil"), "--tile", "0x5"}, 2},
      {{"pack", Path("o.oil"), "--tile", "-1x2"}, 2},
      {{"pack", Path("o.oil"), "--tile=axb"}, 2},
      {{"pack", Path("o.oil"), "--transparent", "clNothing"}, 2},
      {{"pack", Path("o.oil"), "--transparent", "0x"}, 2},
      {{"pack", Path("o.oil"), "--transparent", "0x123456789"}, 2},
      {{"pack", Path("o.oil"), "--transparent", "12abc"}, 2},
      {{"pack", Path("o.oil"), "--transparent", "1", "--transparent", "2"}, 2},
      {{"join"}, 2},
      {{"render", oil, "0"}, 2},
      {{"render", oil, "first", Path("o.png")}, 2},
  };
  for (const Case& c : cases) {
    const ToolRun run = Oiltool(c.args);
    SCOPED_TRACE(Describe(c.args, run));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, c.status);
    // Help goes to stdout only; every error prints exactly one message line and nothing on stdout.
    if (c.status == 0) {
      EXPECT_EQ(run.out.rfind("Usage: oiltool", 0), 0u);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(IsMessageLines(run.err));
      EXPECT_EQ(Lines(run.err).size(), 1u);
    }
  }
  // No usage error may create the output files it names.
  EXPECT_FALSE(fs::exists(Path("o.oil")));
  EXPECT_FALSE(fs::exists(Path("o.png")));
}

TEST_F(OiltoolTest, VersionIsTheBuildsVersion) {
  const ToolRun run = Oiltool({"--version"});
  EXPECT_EQ(run.status, 0);
  // TESSARO_PROJECT_VERSION comes from the build, so the expected text follows the version without
  // editing the test.
  EXPECT_EQ(run.out, std::string("oiltool ") + TESSARO_PROJECT_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

// ---------------------------------------------------------------------------
// list

TEST_F(OiltoolTest, ListPrintsOneEscapedLinePerItem) {
  // "Zażółć\tx" in Windows-1250, a path with backslashes and a newline.
  const std::string name = "Za\xBF\xF3\xB3\xE6\tx";
  // Four items: a picture with a path that needs escaping, an item with neither name nor picture,
  // an icon with no entries, and a bitmap whose 4-byte length prefix is zero.
  const std::string oil =
      Write("a.oil", OilFile({
                         {name, DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), "C:\\gfx\\a\nb.bmp"},
                         {"", {}, ""},
                         {"icon", DataBlock("TIcon", kIconType0), ""},
                         {"none", DataBlock("TBitmap", {0, 0, 0, 0}), ""},
                     }));
  const ToolRun run = Oiltool({"list", oil});
  SCOPED_TRACE(Describe({"list", oil}, run));
  // Columns, tab-separated: index, name in UTF-8 with tab, backslash and newline escaped, the
  // picture's class or "-" when there is none, width, height, tile width, tile height,
  // transparency, colour and path. The icon with no entries still reports 32 by 32.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Items read without tile or colour records keep a new item's values.
  EXPECT_EQ(run.out,
            "0\tZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\\tx\tTBitmap\t2\t2\t1\t1\tFALSE\t0\t"
            "C:\\\\gfx\\\\a\\nb.bmp\n"
            "1\t\t-\t0\t0\t1\t1\tFALSE\t0\t\n"
            "2\ticon\tTIcon\t32\t32\t1\t1\tFALSE\t0\t\n"
            "3\tnone\tTBitmap\t0\t0\t1\t1\tFALSE\t0\t\n");
}

TEST_F(OiltoolTest, ListOfDamagedFilePrintsItemsReadBeforeTheDamage) {
  Bytes whole = OilFile({{"first", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""},
                         {"second", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""}});
  // Of the 40 bytes, 4 are the second item's end marker and the three final markers, so the other
  // 36 come off the end of the second item's Data block while the first item stays whole.
  whole.resize(whole.size() - 40);  // cut inside the second picture
  const std::string oil = Write("cut.oil", whole);
  const ToolRun run = Oiltool({"list", oil});
  SCOPED_TRACE(Describe({"list", oil}, run));
  // A damaged file still lists what was read, with status 1 and one message naming the read error.
  EXPECT_EQ(run.status, 1);
  // The second item was begun before its picture failed: it keeps its name.
  EXPECT_EQ(run.out,
            "0\tfirst\tTBitmap\t2\t2\t1\t1\tFALSE\t0\t\n"
            "1\tsecond\t-\t0\t0\t1\t1\tFALSE\t0\t\n");
  ASSERT_EQ(Lines(run.err).size(), 1u);
  EXPECT_EQ(run.err.rfind(kLoadFailure, 0), 0u);
  EXPECT_NE(run.err.find("Stream read error"), std::string::npos);
}

TEST_F(OiltoolTest, ListFailures) {
  // Five bytes that are not an .oil open fine and fail in the loader with status 1, while a
  // missing file or a folder fails to open with status 2.
  const std::string notOil = Write("text.oil", Bytes{'h', 'e', 'l', 'l', 'o'});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of stderr
  };
  const std::vector<Case> cases = {
      {{"list", Path("missing.oil")}, 2, "oiltool: Cannot open file " + Path("missing.oil") + "\n"},
      {{"list", dir_.path().string()},
       2,
       "oiltool: Cannot open file " + dir_.path().string() + "\n"},
      {{"list", notOil}, 1, kLoadFailure},
  };
  for (const Case& c : cases) {
    const ToolRun run = Oiltool(c.args);
    SCOPED_TRACE(Describe(c.args, run));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u);
    EXPECT_EQ(Lines(run.err).size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// pack and extract

TEST_F(OiltoolTest, PackThenExtractGivesTheFilesBack) {
  // The image's file name minus its last extension becomes the item name: app.icon.ico gives
  // "app.icon".
  const std::string bmp = Write("red.bmp", kBmp2x2);
  const std::string ico = Write("app.icon.ico", kIconType0);
  const std::string oil = Path("packed.oil");
  const std::vector<std::string> pack = {"pack", oil, bmp, ico};
  ToolRun run = Oiltool(pack);
  SCOPED_TRACE(Describe(pack, run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");

  // Pack sets the tiles to the whole picture, hence 2 2 and 32 32 here against the 1 1 of lists
  // built by OilFile without tile records.
  run = Oiltool({"list", oil});
  EXPECT_EQ(run.out,
            "0\tred\tTBitmap\t2\t2\t2\t2\tFALSE\t0\t\n"
            "1\tapp.icon\tTIcon\t32\t32\t32\t32\tFALSE\t0\t\n");

  // A nested folder that does not exist yet; extract creates it.
  const std::string out = Path("deep/er");
  run = Oiltool({"extract", oil, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  // Extracted files are named by three-digit index and an extension for the picture's class, and
  // hold the packed bytes unchanged; a count of two shows nothing else was written.
  EXPECT_EQ(Read(out + "/000.bmp"), kBmp2x2);
  EXPECT_EQ(Read(out + "/001.ico"), kIconType0);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

// Colour names match in any case, and numbers may be decimal, negative or 0x-hex. list prints the
// stored value as a signed 32-bit decimal, so 0x8000000F shows as 2147483663 - 2^32 = -2147483633
// and 0xff00ff as 16711935.
TEST_F(OiltoolTest, PackSetsTilesAndTransparency) {
  const std::string bmp = Write("b.bmp", kBmp2x2);
  struct Case {
    std::string color;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"clFuchsia", "16711935"},
      {"CLBTNFACE", "-2147483633"},
      {"0x8000000F", "-2147483633"},
      {"0xff00ff", "16711935"},
      {"-5", "-5"},
      {"255", "255"},
  };
  for (const Case& c : cases) {
    // The same output path each time; each pack replaces the file and list reads the newest.
    const std::string oil = Path("t.oil");
    const std::vector<std::string> args = {"pack",          oil,     "--tile", "1x2",
                                           "--transparent", c.color, bmp};
    ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, 0);
    run = Oiltool({"list", oil});
    EXPECT_EQ(run.out, "0\tb\tTBitmap\t2\t2\t1\t2\tTRUE\t" + c.shown + "\t\n");
  }
}

// All four spellings are refused the same way, with status 2 and before anything is written; the
// message repeats the colour as it was given.
TEST_F(OiltoolTest, PackRefusesTheColourTheFileCannotStore) {
  const std::string bmp = Write("b.bmp", kBmp2x2);
  const std::string oil = Path("t.oil");
  for (const std::string color : {"clScrollBar", "CLSCROLLBAR", "-2147483648", "0x80000000"}) {
    const std::vector<std::string> args = {"pack", oil, "--transparent", color, bmp};
    const ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Lines(run.err).size(), 1u);
    EXPECT_EQ(run.err.rfind("oiltool: colour " + color + " cannot be stored: ", 0), 0u);
    EXPECT_FALSE(fs::exists(oil));
  }
  // Its neighbours are stored as they are.
  for (const std::string color : {"-2147483647", "0x7FFFFFFF", "clActiveBorder"}) {
    // The values one above and the largest int32, and a neighbouring colour name, are all
    // accepted.
    const ToolRun run = Oiltool({"pack", oil, "--transparent", color, bmp});
    EXPECT_EQ(run.status, 0) << color << ": " << run.err;
  }
}

TEST_F(OiltoolTest, PackNamesItemsInWindows1250) {
  const std::string tricky = Write("a\tb\\\xC5\xBC\n.bmp", kBmp2x2);  // "a<tab>b\ż<newline>"
  const std::string oil = Path("n.oil");
  ToolRun run = Oiltool({"pack", oil, tricky});
  EXPECT_EQ(run.status, 0) << run.err;
  run = Oiltool({"list", oil});
  EXPECT_EQ(run.out, "0\ta\\tb\\\\\xC5\xBC\\n\tTBitmap\t2\t2\t2\t2\tFALSE\t0\t\n");

  // Kanji have no place in Windows-1250.
  const std::string foreign = Write("\xE6\x97\xA5\xE6\x9C\xAC.bmp", kBmp2x2);
  // A name with no Windows-1250 form fails with status 1 and a message that starts with the
  // image's path.
  run = Oiltool({"pack", oil, foreign});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("oiltool: " + foreign + ": ", 0), 0u) << run.err;
}

// The output already holds three bytes and each pack's first image decodes; the old bytes must
// survive every failure, so pack writes only after all its images were read.
TEST_F(OiltoolTest, PackRefusesWhatItCannotDecodeAndWritesNothing) {
  const std::string bmp = Write("good.bmp", kBmp2x2);
  const std::string text = Write("notes.bmp", Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::string flat = Write("flat.bmp", kBmp0x0);
  const std::string noSize = Write("nosize.wmf", kWmfNoSize);
  Bytes cut(kBmp2x2.begin(), kBmp2x2.begin() + 30);  // ends inside the info header
  const std::string shortBmp = Write("short.bmp", cut);
  const std::string badIcon = Write("bad.ico", Bytes{0, 0, 1, 0});
  const std::string oil = Write("out.oil", Bytes{'o', 'l', 'd'});
  struct Case {
    std::string image;
    int status;
    std::string err;
  };
  // A text file is an unknown format with status 1, a missing file gets status 2, and the other
  // four get status 1 with the decoder's message after the path.
  const std::vector<Case> cases = {
      {text, 1, "oiltool: unknown image format: " + text + "\n"},
      {Path("missing.png"), 2, "oiltool: Cannot open file " + Path("missing.png") + "\n"},
      {flat, 1, "oiltool: " + flat + ": Bitmap image is not valid\n"},
      {noSize, 1, "oiltool: " + noSize + ": Division by zero\n"},
      {shortBmp, 1, "oiltool: " + shortBmp + ": Stream read error\n"},
      {badIcon, 1, "oiltool: " + badIcon + ": Stream read error\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"pack", oil, bmp, c.image};
    const ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Read(oil), (Bytes{'o', 'l', 'd'}));
  }
}

// The first name would climb out of the output folder if used as a file name; no picture, an empty
// bitmap, an empty metafile and a class with no decoder produce no file.
TEST_F(OiltoolTest, ExtractSkipsEmptyPicturesAndNeverUsesStoredNames) {
  const std::string oil =
      Write("a.oil", OilFile({
                         {"../../escape", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""},
                         {"no picture", {}, ""},
                         {"empty bitmap", DataBlock("TBitmap", {0, 0, 0, 0}), ""},
                         {"empty metafile", DataBlock("TMetafile", {4, 0, 0, 0}), ""},
                         {"unknown class", DataBlock("TGraphic", {1, 2, 3}), ""},
                         {"icon", DataBlock("TIcon", kIconType0), ""},
                     }));
  const std::string out = Path("x");
  const ToolRun run = Oiltool({"extract", oil, out});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Only items 0 and 5 give files, and each keeps its own index in its name although items 1 to 4
  // were skipped.
  EXPECT_EQ(names, (std::vector<std::string>{"000.bmp", "005.ico"}));
  EXPECT_EQ(Read(out + "/000.bmp"), kBmp2x2);
  // out is dir_/x, so "../../escape" from there would land in dir_'s parent; nothing may appear
  // there.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape.bmp"));
}

TEST_F(OiltoolTest, ExtractFailures) {
  // The second icon's header has type 2, which the icon reader refuses while loading.
  Bytes whole = OilFile({{"first", DataBlock("TIcon", kIconType0), ""},
                         {"second", DataBlock("TIcon", {0, 0, 2, 0, 0, 0}), ""}});
  const std::string damaged = Write("damaged.oil", whole);
  const std::string good = Write("good.oil", OilFile({{"i", DataBlock("TIcon", kIconType0), ""}}));
  const std::string file = Write("plain", Bytes{1});

  // The icon of type 2 is refused; the first item is still extracted.
  ToolRun run = Oiltool({"extract", damaged, Path("d")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind(kLoadFailure, 0), 0u) << run.err;
  EXPECT_TRUE(run.err.ends_with(": Icon image is not valid\n")) << run.err;
  EXPECT_EQ(Read(Path("d/000.ico")), kIconType0);
  EXPECT_FALSE(fs::exists(Path("d/001.ico")));

  // The output path is a regular file, so no folder can be made there: status 2.
  run = Oiltool({"extract", good, file});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(IsMessageLines(run.err)) << run.err;
  run = Oiltool({"extract", Path("missing.oil"), Path("e")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "oiltool: Cannot open file " + Path("missing.oil") + "\n");
}

// ---------------------------------------------------------------------------
// join

TEST_F(OiltoolTest, JoinOfAFileWithItselfDoublesItsItemsWithoutPaths) {
  // Joining a list with itself repeats its items in order; the paths are dropped, and tiles stay 1
  // 1 as in the inputs.
  const std::string oil =
      Write("a.oil", OilFile({
                         {"one", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), "C:\\one.bmp"},
                         {"two", DataBlock("TIcon", kIconType0), "C:\\two.ico"},
                     }));
  const std::string joined = Path("joined.oil");
  ToolRun run = Oiltool({"join", joined, oil, oil});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");

  run = Oiltool({"list", joined});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "0\tone\tTBitmap\t2\t2\t1\t1\tFALSE\t0\t\n"
            "1\ttwo\tTIcon\t32\t32\t1\t1\tFALSE\t0\t\n"
            "2\tone\tTBitmap\t2\t2\t1\t1\tFALSE\t0\t\n"
            "3\ttwo\tTIcon\t32\t32\t1\t1\tFALSE\t0\t\n");

  // Extract names by position in the joined list, so the second copy of "one" becomes 002.bmp.
  run = Oiltool({"extract", joined, Path("x")});
  EXPECT_EQ(Read(Path("x/000.bmp")), kBmp2x2);
  EXPECT_EQ(Read(Path("x/002.bmp")), kBmp2x2);
  EXPECT_EQ(Read(Path("x/003.ico")), kIconType0);
}

TEST_F(OiltoolTest, JoinWithoutInputsWritesTheEmptyList) {
  const std::string out = Path("empty.oil");
  const ToolRun run = Oiltool({"join", out});
  EXPECT_EQ(run.status, 0) << run.err;
  const Bytes written = Read(out);
  // 78 = 34 header bytes + a 44-byte stream: "TPF0" (4), the 29-character class as a short string
  // (30), the empty name (1), "List" (5), the tag (1) and the three end markers (3).
  EXPECT_EQ(written.size(), 78u);
  EXPECT_EQ(written, OilFile({}));
}

TEST_F(OiltoolTest, JoinGoesOnAfterADamagedFileButStopsAtAFailedAdd) {
  const std::string good = Write("good.oil", OilFile({{"g", DataBlock("TIcon", kIconType0), ""}}));
  Bytes cut = OilFile({{"d1", DataBlock("TIcon", kIconType0), ""},
                       {"d2", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""}});
  // 30 bytes are 4 markers plus 26 off the end of d2's Data block, so d1 is whole and d2 keeps
  // only its name.
  cut.resize(cut.size() - 30);
  const std::string damaged = Write("damaged.oil", cut);
  const std::string flat =
      Write("flat.oil", OilFile({{"z", DataBlock("TBitmap", {0, 0, 0, 0}), ""}}));
  const std::string out = Path("out.oil");

  // A damaged input is reported and join goes on to the next input, keeping the items read before
  // the damage; status 1.
  ToolRun run = Oiltool({"join", out, good, damaged, good});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u);
  EXPECT_EQ(run.err.rfind("oiltool: " + damaged + ": " + kLoadFailure.substr(9), 0), 0u) << run.err;
  run = Oiltool({"list", out});
  EXPECT_EQ(run.out,
            "0\tg\tTIcon\t32\t32\t1\t1\tFALSE\t0\t\n"
            "1\td1\tTIcon\t32\t32\t1\t1\tFALSE\t0\t\n"
            "2\td2\t-\t0\t0\t1\t1\tFALSE\t0\t\n"
            "3\tg\tTIcon\t32\t32\t1\t1\tFALSE\t0\t\n");

  struct Case {
    std::string input;
    int status;
    std::string err;
  };
  // A missing input stops join with status 2; an input whose item cannot be added, a 0 by 0 bitmap
  // here, stops it with status 1 naming the item index. Either way the output is not created,
  // although the first good input was already read.
  const std::vector<Case> cases = {
      {Path("missing.oil"), 2, "oiltool: Cannot open file " + Path("missing.oil") + "\n"},
      {flat, 1, "oiltool: " + flat + ": item 0: Division by zero\n"},
  };
  for (const Case& c : cases) {
    const std::string fresh = Path("fresh.oil");
    const std::vector<std::string> args = {"join", fresh, good, c.input, good};
    run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(fresh));
  }
  // An output path that is a folder cannot be created: status 2.
  run = Oiltool({"join", dir_.path().string(), good});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "oiltool: Cannot create file " + dir_.path().string() + "\n");
}

// Two damaged inputs give two lines, one per input, and the output is still written from what was
// read.
TEST_F(OiltoolTest, JoinNamesTheInputOfEveryDamageAndTheItemOfAFailedAdd) {
  const std::string good = Write("good.oil", OilFile({{"g", DataBlock("TIcon", kIconType0), ""}}));
  Bytes cut = OilFile({{"d1", DataBlock("TIcon", kIconType0), ""},
                       {"d2", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""}});
  cut.resize(cut.size() - 30);
  const std::string first = Write("first.oil", cut);
  const std::string second = Write("second.oil", Bytes{'n', 'o', 't', ' ', 'o', 'i', 'l'});
  // The third item of this file has no width: its add ends there.
  const std::string flatThird =
      Write("flat3.oil", OilFile({{"a", DataBlock("TIcon", kIconType0), ""},
                                  {"b", DataBlock("TIcon", kIconType0), ""},
                                  {"z", DataBlock("TBitmap", {0, 0, 0, 0}), ""}}));
  const std::string out = Path("out.oil");

  ToolRun run = Oiltool({"join", out, first, good, second});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0].rfind("oiltool: " + first + ": " + kLoadFailure.substr(9), 0), 0u);
  EXPECT_EQ(lines[1].rfind("oiltool: " + second + ": " + kLoadFailure.substr(9), 0), 0u);
  EXPECT_TRUE(fs::exists(out));

  const std::string fresh = Path("fresh.oil");
  // The first line is for the damaged input; the second names flatThird's item 2, the zero-size
  // bitmap, and that failed add leaves no output.
  run = Oiltool({"join", fresh, good, first, flatThird, good});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(Lines(run.err).size(), 2u) << run.err;
  EXPECT_EQ(Lines(run.err)[1], "oiltool: " + flatThird + ": item 2: Division by zero");
  EXPECT_FALSE(fs::exists(fresh));
}

// ---------------------------------------------------------------------------
// render

TEST_F(OiltoolTest, RenderWritesTheDrawnPictureAsRgbaPng) {
  // A bitmap whose pixels are known, and a metafile with a 96 by 48 box and no drawing records.
  const std::string oil =
      Write("a.oil", OilFile({
                         {"b", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""},
                         {"w", DataBlock("TMetafile", LengthPrefixed(kWmfBlank, 4)), ""},
                     }));
  struct Case {
    std::string index;
    int32_t width;
    int32_t height;
    std::optional<Bytes> pixels;  // RGBA, top row first, when known exactly
  };
  const std::vector<Case> cases = {
      {"0", 2, 2, kBmp2x2Rgba},
      // A metafile without drawing records leaves its inside uncovered.
      {"1", 96, 48, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string png = Path(c.index + ".png");
    const std::vector<std::string> args = {"render", oil, c.index, png};
    const ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");

    const Bytes written = Read(png);
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (length, type, 13 data bytes,
    // CRC). Bytes 24 and 25 follow 8 + 4 + 4 bytes of signature, length and type and the 4-byte
    // width and height.
    ASSERT_GE(written.size(), 33u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(written[24], 8);  // bit depth
    EXPECT_EQ(written[25], 6);  // colour type: RGBA
    // The PNG is read back through the project's own PNG class to compare size and pixels.
    TPicture picture;
    LoadPicture(picture, DataBlock("TPNGObject", written));
    ASSERT_FALSE(picture.Empty());
    const TRaster raster = picture.Graphic()->Draw();
    EXPECT_EQ(raster.Width, c.width);
    EXPECT_EQ(raster.Height, c.height);
    if (c.pixels) {
      EXPECT_EQ(raster.Pixels, *c.pixels);
    } else if (!raster.Empty()) {
      EXPECT_EQ(raster.Pixel(raster.Width / 2, raster.Height / 2)[3], 0);
    }
  }
}

// Items 1 to 4 have no picture, an empty bitmap, an empty metafile and a metafile of 0 by 0; each
// gives "nothing to draw" with status 1.
TEST_F(OiltoolTest, RenderFailures) {
  const std::string oil =
      Write("a.oil", OilFile({
                         {"b", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""},
                         {"none", {}, ""},
                         {"empty", DataBlock("TBitmap", {0, 0, 0, 0}), ""},
                         {"nothing", DataBlock("TMetafile", {4, 0, 0, 0}), ""},
                         {"no size", DataBlock("TMetafile", LengthPrefixed(kWmfNoSize, 4)), ""},
                     }));
  const std::string png = Path("o.png");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Index 5 is past the five items, and -1 is refused too, whereas remove and move count negative
  // indexes from the end.
  const std::vector<Case> cases = {
      {{"render", oil, "5", png}, 2, "oiltool: List index out of bounds (5)\n"},
      {{"render", oil, "-1", png}, 2, "oiltool: List index out of bounds (-1)\n"},
      {{"render", oil, "1", png}, 1, "oiltool: nothing to draw at 1\n"},
      {{"render", oil, "2", png}, 1, "oiltool: nothing to draw at 2\n"},
      {{"render", oil, "3", png}, 1, "oiltool: nothing to draw at 3\n"},
      {{"render", oil, "4", png}, 1, "oiltool: nothing to draw at 4\n"},
      {{"render", Path("missing.oil"), "0", png},
       2,
       "oiltool: Cannot open file " + Path("missing.oil") + "\n"},
      {{"render", oil, "0", Path("o.bmp")},
       2,
       "oiltool: render: the output is written as PNG and its name must end in .png: " +
           Path("o.bmp") + " (see 'oiltool render --help')\n"},
      {{"render", oil, "0", Path("o.png.txt")}, 2, ""},
      {{"render", oil, "0", Path("png")}, 2, ""},
      {{"render", oil, "0", Path(".png")}, 2, ""},
      {{"render", oil, "0", Path("no/such/dir/o.png")},
       2,
       "oiltool: Cannot create file " + Path("no/such/dir/o.png") + "\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Oiltool(c.args);
    SCOPED_TRACE(Describe(c.args, run));
    EXPECT_EQ(run.status, c.status);
    // An empty expected text accepts any single message line; the wrong-suffix cases only need to
    // fail with status 2.
    if (c.err.empty())
      EXPECT_TRUE(IsMessageLines(run.err) && Lines(run.err).size() == 1);
    else
      EXPECT_EQ(run.err, c.err);
    // Neither o.png nor the output the case asked for may appear after a failure.
    EXPECT_FALSE(fs::exists(png));
    EXPECT_FALSE(fs::exists(c.args.back()));
  }
  // The suffix may be written in capitals.
  const ToolRun run = Oiltool({"render", oil, "0", Path("O.PNG")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(Path("O.PNG")));
}

// ---------------------------------------------------------------------------
// Editing: remove, move, set.

// The stream items of an .oil file as this program writes it, each from its
// list-begin byte to its end marker; empty (with a failure) when the file
// holds anything else.
std::vector<Bytes> ItemBlocks(const Bytes& file) {
  // p starts at 38: 34 bytes of resource header plus "TPF0". ok is sticky: once a read would pass
  // the end it stays false and every later need fails, so no byte past the end is read.
  size_t p = 38;  // the resource header and "TPF0"
  bool ok = true;
  const auto need = [&](size_t count) {
    ok = ok && p + count <= file.size();
    return ok;
  };
  const auto skipShortString = [&] {
    // A short string is its length byte plus that many bytes; both are checked before p moves.
    if (need(1) && need(1 + size_t{file[p]})) p += 1 + size_t{file[p]};
  };
  // Reads a little-endian 32-bit value; callers check need(4) first. The top byte is widened to
  // uint32_t before the shift by 24, so a byte of 0x80 or more does not shift into an int's sign
  // bit.
  const auto u32 = [&](size_t at) {
    return static_cast<size_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                               static_cast<uint32_t>(file[at + 3]) << 24);
  };
  skipShortString();  // the root's class
  skipShortString();  // its object name
  skipShortString();  // "List"
  // The list property must carry the tag 0x0E; anything else makes the file one this reader does
  // not take.
  if (!need(1) || file[p++] != 0x0E) ok = false;
  std::vector<Bytes> blocks;
  // Each item starts with 0x01 and is copied from that byte through its 0 end marker, so two
  // blocks compare equal only when the items' bytes match exactly.
  while (ok && need(1) && file[p] == 0x01) {
    const size_t start = p++;
    while (ok && need(1) && file[p] != 0) {
      skipShortString();  // the property's name
      if (!need(1)) break;
      // Skips the value by its tag: 0x02, 0x03 and 0x04 take 1, 2 and 4 bytes, 0x06 and 0x07 a
      // short string, 0x08 and 0x09 nothing, 0x0A and 0x0C a 4-byte length and that many bytes.
      // Any other tag fails the whole parse.
      switch (file[p++]) {
        case 0x02:
          p += 1;
          break;
        case 0x03:
          p += 2;
          break;
        case 0x04:
          p += 4;
          break;
        case 0x06:
        case 0x07:
          skipShortString();
          break;
        case 0x08:
        case 0x09:
          break;
        case 0x0A:
        case 0x0C:
          // For a stored length of 74, p moves 4 + 74 = 78 bytes.
          if (need(4)) p += 4 + u32(p);
          break;
        default:
          ok = false;
      }
      // The fixed-size skips above move p without a bound check; need(0) turns a p past the end
      // into failure before file[p] is read again.
      need(0);
    }
    if (!need(1)) break;
    ++p;  // the item's end marker
    blocks.emplace_back(file.begin() + start, file.begin() + p);
  }
  // Exactly three zero bytes must remain after the last item; one more or one fewer fails.
  if (!ok || !need(3) || Bytes(file.begin() + p, file.end()) != Bytes{0, 0, 0}) {
    ADD_FAILURE() << "not an .oil file of this program's making";
    // Returns no blocks, so comparisons against expected blocks fail as well; an intact list with
    // no items also gives none, but without the failure.
    return {};
  }
  return blocks;
}

// Saves its list through the library instead of OilFile, so the items carry tile and transparency
// records as the library writes them; blocks_ keeps each original item's bytes for comparison.
class OiltoolEditTest : public OiltoolTest {
 protected:
  // A list of four items saved by the library: a transparent bitmap with
  // tiles and a path, an icon, an item with no picture, a metafile with
  // negative tiles.
  void SetUp() override {
    // The pictures are loaded from the same payloads OilFile uses elsewhere.
    TOmegaImageList list;
    TImageListCollection& items = list.ImageList();
    TPicture bitmap, icon, metafile;
    LoadPicture(bitmap, DataBlock("TBitmap", LengthPrefixed(kBmp2x2)));
    LoadPicture(icon, DataBlock("TIcon", kIconType0));
    LoadPicture(metafile, DataBlock("TMetafile", LengthPrefixed(kWmfBlank, 4)));
    TImageListItem& ball = items.Add();
    ball.SetName("ball");
    ball.SetPicture(&bitmap);
    ball.SetTileWidth(1);
    ball.SetTileHeight(2);
    ball.SetTransparent(true);
    ball.SetTransparentColor(0xFF00FF);
    ball.SetFilepath("C:\\ball.bmp");
    TImageListItem& app = items.Add();
    app.SetName("app");
    app.SetPicture(&icon);
    TImageListItem& none = items.Add();
    none.SetName("none");
    none.SetTransparent(true);
    // The cast keeps the bit pattern; as int32 this is -2147483633, the value list prints for item
    // 2.
    none.SetTransparentColor(static_cast<int32_t>(0x8000000F));
    TImageListItem& last = items.Add();
    last.SetName("last");
    last.SetPicture(&metafile);
    // A negative tile width is set through the library, although the tool's --tile refuses sizes
    // below 1.
    last.SetTileWidth(-3);
    last.SetTileHeight(7);
    in_ = Path("in.oil");
    // ItemBlocks must find exactly four items; otherwise every test of this fixture stops here.
    items.SaveToFile(in_);
    original_ = Read(in_);
    blocks_ = ItemBlocks(original_);
    ASSERT_EQ(blocks_.size(), 4u);
  }

  // The blocks of the original items at `indexes`, in that order.
  std::vector<Bytes> Originals(const std::vector<int>& indexes) const {
    // An empty list of indexes gives no blocks, matching what ItemBlocks returns for a list with
    // no items.
    std::vector<Bytes> blocks;
    for (int i : indexes) blocks.push_back(blocks_[i]);
    return blocks;
  }

  // The list at `path` loads without a complaint and holds `count` items.
  void ExpectLoadsCleanly(const std::string& path, size_t count) {
    // Loading without complaint means status 0, nothing on stderr and one line per item.
    const ToolRun run = Oiltool({"list", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out).size(), count);
  }

  std::string in_;
  Bytes original_;
  std::vector<Bytes> blocks_;
};

TEST_F(OiltoolEditTest, RemoveAndMoveKeepTheBytesOfEveryItem) {
  struct Case {
    std::vector<std::string> args;  // after OUT IN
    std::string command;
    std::vector<int> order;  // the original items that remain, in order
  };
  // Indexes may be negative, counting from the end, and repeated: {"0", "-1"} removes items 0 and
  // 3, and {"2", "2", "-2"} names item 2 three times and removes it once. For move the first index
  // is the item and the second its new place: {"2", "-3"} moves item 2 to place 1, giving 0, 2, 1,
  // 3.
  const std::vector<Case> cases = {
      {{"1"}, "remove", {0, 2, 3}},
      {{"0", "-1"}, "remove", {1, 2}},
      {{"2", "2", "-2"}, "remove", {0, 1, 3}},
      {{"3", "0", "1", "2"}, "remove", {}},
      {{"0", "3"}, "move", {1, 2, 3, 0}},
      {{"-1", "0"}, "move", {3, 0, 1, 2}},
      {{"1", "2"}, "move", {0, 2, 1, 3}},
      {{"2", "-3"}, "move", {0, 2, 1, 3}},
      {{"1", "1"}, "move", {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const std::string out = Path("out.oil");
    std::vector<std::string> args = {c.command, out, in_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    // Each remaining item must be byte for byte its original block, in the new order, and the
    // input must stay unchanged.
    EXPECT_EQ(ItemBlocks(Read(out)), Originals(c.order));
    ExpectLoadsCleanly(out, c.order.size());
    EXPECT_EQ(Read(in_), original_);
  }
  // Moving an item onto its own place writes the list as it was.
  ASSERT_EQ(Oiltool({"move", Path("same.oil"), in_, "2", "2"}).status, 0);
  EXPECT_EQ(Read(Path("same.oil")), original_);
}

TEST_F(OiltoolEditTest, OutMayBeIn) {
  // Trace: 0 1 2 3; moving 0 to the end gives 1 2 3 0; removing place 1 gives 1 3 0; renaming
  // place 0 changes only original item 1, so places 1 and 2 hold originals 3 and 0.
  ToolRun run = Oiltool({"move", in_, in_, "0", "-1"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = Oiltool({"remove", in_, in_, "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = Oiltool({"set", in_, in_, "0", "--name", "first"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<Bytes> blocks = ItemBlocks(Read(in_));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], blocks_[3]);
  EXPECT_EQ(blocks[2], blocks_[0]);
  EXPECT_EQ(Lines(Oiltool({"list", in_}).out)[0].substr(0, 8), "0\tfirst\t");
  // Writing in place leaves no other file behind in the folder.
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"in.oil"});
}

TEST_F(OiltoolEditTest, SetChangesOnlyWhatItIsGiven) {
  const std::string bmp = Write("new.bmp", kBmp2x2);
  struct Case {
    std::vector<std::string> options;
    std::string index;
    int changed;       // the item whose block changes
    std::string line;  // its line of 'oiltool list' afterwards
  };
  // "-4" is item 0 of four and "-1" item 3. --opaque clears transparency but keeps the stored
  // colour 16711935. --picture alone gives tiles 2 2 from the new bitmap, while the last case
  // keeps the 1x1 of --tile although --picture comes after it.
  const std::vector<Case> cases = {
      {{"--name", "\xC5\xBC\xC3\xB3\xC5\x82w"},
       "1",
       1,
       "1\t\xC5\xBC\xC3\xB3\xC5\x82w\tTIcon\t32\t32\t32\t32\tFALSE\t0\t"},
      {{"--name", ""}, "-4", 0, "0\t\tTBitmap\t2\t2\t1\t2\tTRUE\t16711935\tC:\\\\ball.bmp"},
      {{"--tile=3x5"}, "3", 3, "3\tlast\tTMetafile\t96\t48\t3\t5\tFALSE\t0\t"},
      {{"--transparent", "clRed"}, "1", 1, "1\tapp\tTIcon\t32\t32\t32\t32\tTRUE\t255\t"},
      {{"--opaque"}, "0", 0, "0\tball\tTBitmap\t2\t2\t1\t2\tFALSE\t16711935\tC:\\\\ball.bmp"},
      // The Picture property sets the tiles to the whole picture...
      {{"--picture", bmp}, "2", 2, "2\tnone\tTBitmap\t2\t2\t2\t2\tTRUE\t-2147483633\t"},
      // ... unless --tile says otherwise, whatever the order of the options.
      {{"--tile", "1x1", "--picture", bmp, "--transparent", "0x0000FF00"},
       "-1",
       3,
       "3\tlast\tTBitmap\t2\t2\t1\t1\tTRUE\t65280\t"},
  };
  for (const Case& c : cases) {
    const std::string out = Path("out.oil");
    std::vector<std::string> args = {"set", out, in_, c.index};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    const std::vector<Bytes> blocks = ItemBlocks(Read(out));
    ASSERT_EQ(blocks.size(), 4u);
    // Only the edited item's bytes change; every other block stays exactly as saved.
    for (int i = 0; i < 4; ++i) {
      if (i == c.changed)
        EXPECT_NE(blocks[i], blocks_[i]);
      else
        EXPECT_EQ(blocks[i], blocks_[i]) << "item " << i;
    }
    const ToolRun list = Oiltool({"list", out});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(Lines(list.out).at(c.changed), c.line);
  }
  // The new picture is the image file's.
  ASSERT_EQ(Oiltool({"set", Path("p.oil"), in_, "1", "--picture", bmp}).status, 0);
  ASSERT_EQ(Oiltool({"extract", Path("p.oil"), Path("x")}).status, 0);
  EXPECT_EQ(Read(Path("x/001.bmp")), kBmp2x2);
}

TEST_F(OiltoolEditTest, EditFailuresWriteNothing) {
  // The saved list without its last 20 bytes loads only in part, so edits on it must refuse to
  // write.
  Bytes cut = original_;
  cut.resize(cut.size() - 20);
  const std::string damaged = Write("damaged.oil", cut);
  const std::string text = Write("notes.txt", Bytes{'h', 'i'});
  const std::string out = Path("out.oil");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of stderr, or its start when it ends with "..."
  };
  // Out-of-range indexes of either sign, index text that is not a number, missing operands, an
  // empty set, conflicting or invalid options, an unstorable name and missing files give status 2;
  // an unknown picture format and a damaged list give status 1.
  const std::vector<Case> cases = {
      {{"remove", out, in_, "4"}, 2, "oiltool: List index out of bounds (4)\n"},
      {{"remove", out, in_, "0", "-5"}, 2, "oiltool: List index out of bounds (-5)\n"},
      {{"move", out, in_, "0", "4"}, 2, "oiltool: List index out of bounds (4)\n"},
      {{"move", out, in_, "-9", "0"}, 2, "oiltool: List index out of bounds (-9)\n"},
      {{"set", out, in_, "7", "--opaque"}, 2, "oiltool: List index out of bounds (7)\n"},
      {{"remove", out, in_, "one"}, 2, "oiltool: invalid index: one\n"},
      {{"remove", out, in_}, 2, "oiltool: remove: missing arguments..."},
      {{"move", out, in_, "1"}, 2, "oiltool: move: missing arguments..."},
      {{"set", out, in_, "0"}, 2, "oiltool: set: nothing to set..."},
      {{"set", out, in_, "0", "--opaque", "--transparent", "clRed"},
       2,
       "oiltool: set: --transparent and --opaque exclude each other\n"},
      {{"set", out, in_, "0", "--transparent", "clScrollBar"},
       2,
       "oiltool: colour clScrollBar cannot be stored: ..."},
      {{"set", out, in_, "0", "--tile", "0x1"}, 2, "oiltool: invalid tile size: 0x1..."},
      {{"set", out, in_, "0", "--name", "\xE6\x97\xA5"},
       2,
       "oiltool: set: the name cannot be written in Windows-1250: \xE6\x97\xA5\n"},
      {{"set", out, in_, "0", "--picture", text},
       1,
       "oiltool: unknown image format: " + text + "\n"},
      {{"set", out, in_, "0", "--picture", Path("gone.png")},
       2,
       "oiltool: Cannot open file " + Path("gone.png") + "\n"},
      {{"remove", out, Path("gone.oil"), "0"},
       2,
       "oiltool: Cannot open file " + Path("gone.oil") + "\n"},
      {{"remove", out, damaged, "0"},
       1,
       "oiltool: " + damaged + ": " + kLoadFailure.substr(9) + "..."},
      {{"set", damaged, damaged, "0", "--opaque"},
       1,
       "oiltool: " + damaged + ": " + kLoadFailure.substr(9) + "..."},
  };
  for (const Case& c : cases) {
    const ToolRun run = Oiltool(c.args);
    SCOPED_TRACE(Describe(c.args, run));
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(IsMessageLines(run.err));
    if (c.err.ends_with("..."))
      EXPECT_EQ(run.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u);
    else
      EXPECT_EQ(run.err, c.err);
    // No failing edit may create the output.
    EXPECT_FALSE(fs::exists(out));
  }
  // A damaged list is reported and refused, and stays as it was.
  const ToolRun run = Oiltool({"remove", damaged, damaged, "0"});
  EXPECT_EQ(Lines(run.err).size(), 2u);
  EXPECT_EQ(Lines(run.err)[1],
            "oiltool: " + damaged + ": a damaged list is not edited; nothing was written");
  EXPECT_EQ(Read(damaged), cut);
  EXPECT_EQ(Read(in_), original_);
}

// ---------------------------------------------------------------------------
// sheet

// A PNG written by the tool, decoded by the project's own codec.
TRaster DecodePng(const Bytes& png) {
  // Returns a default TRaster when the PNG does not load, so callers fail a size check instead of
  // calling Graphic() on an empty picture.
  TPicture picture;
  LoadPicture(picture, DataBlock("TPNGObject", png));
  if (picture.Empty()) return {};
  return picture.Graphic()->Draw();
}

Bytes Rgb(const TRaster& raster, int x, int y) {
  // Pixel points at RGBA; only red, green and blue are kept for colour comparisons.
  const uint8_t* p = raster.Pixel(x, y);
  return {p[0], p[1], p[2]};
}

// The two shades of the checkerboard drawn behind pictures: white and light grey.
bool IsChecker(const Bytes& rgb) {
  return rgb == Bytes{255, 255, 255} || rgb == Bytes{204, 204, 204};
}

TEST_F(OiltoolTest, SheetDrawsEveryItemScaledInItsCellWithItsCaption) {
  // The 2 x 2 bitmap three times: plain, with red as its transparent colour,
  // and an item with nothing to draw; then the icon.
  const Bytes bitmap = DataBlock("TBitmap", LengthPrefixed(kBmp2x2));
  const std::string oil = Write("s.oil", OilFile({{"plain", bitmap, ""},
                                                  {"keyed", bitmap, ""},
                                                  {"nothing", {}, ""},
                                                  {"app", DataBlock("TIcon", kIconType0), ""}}));
  // Item 1 transparent with red.
  ASSERT_EQ(Oiltool({"set", oil, oil, "1", "--transparent", "clRed"}).status, 0);
  const std::string png = Path("sheet.png");
  // Three columns of 32-pixel boxes: four items make two rows, the second holding one item and two
  // empty cells.
  const std::vector<std::string> args = {"sheet", oil, png, "--columns", "3", "--size", "32"};
  const ToolRun run = Oiltool(args);
  SCOPED_TRACE(Describe(args, run));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");

  const TRaster sheet = DecodePng(Read(png));
  // Cells 88 + 2 * 6 pixels wide, the room a caption takes, with the 32-pixel
  // box in their middle; two rows, each with room for a caption.
  constexpr int kCell = 100, kLeft = 34, kTop = 6;
  // kLeft is (100 - 32) / 2 = 34, which centres the box across its cell, and kTop is the 6-pixel
  // margin above it.
  ASSERT_EQ(sheet.Width, 3 * kCell);
  ASSERT_EQ(sheet.Height % 2, 0);
  const int cellHeight = sheet.Height / 2;
  EXPECT_GT(cellHeight, 32 + 2 * kTop + 8);
  // The bitmap enlarged sixteen times, pixel for pixel: red, green / blue, white.
  EXPECT_EQ(Rgb(sheet, kLeft, kTop), (Bytes{255, 0, 0}));
  // 32 / 2 = 16 sheet pixels per source pixel, so x offset 15 is the last of the red block and 16
  // the first of the green.
  EXPECT_EQ(Rgb(sheet, kLeft + 15, kTop + 15), (Bytes{255, 0, 0}));
  EXPECT_EQ(Rgb(sheet, kLeft + 16, kTop + 3), (Bytes{0, 255, 0}));
  EXPECT_EQ(Rgb(sheet, kLeft + 3, kTop + 16), (Bytes{0, 0, 255}));
  EXPECT_EQ(Rgb(sheet, kLeft + 31, kTop + 31), (Bytes{255, 255, 255}));
  EXPECT_EQ(Rgb(sheet, kLeft - 2, kTop + 3), (Bytes{255, 255, 255}));  // the cell around
  // Its transparent colour shows the checkerboard, both shades.
  std::set<uint8_t> shades;
  // Item 1 sits one cell to the right; its red top-left block shows the checkerboard with both
  // shades, while the green beside it is still drawn.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Bytes rgb = Rgb(sheet, kCell + kLeft + x, kTop + y);
      EXPECT_TRUE(IsChecker(rgb)) << x << ", " << y;
      shades.insert(rgb[0]);
    }
  EXPECT_EQ(shades, (std::set<uint8_t>{204, 255}));
  EXPECT_EQ(Rgb(sheet, kCell + kLeft + 16, kTop + 3), (Bytes{0, 255, 0}));
  // Nothing to draw: a crossed box.
  EXPECT_EQ(Rgb(sheet, 2 * kCell + kLeft + 16, kTop + 16), (Bytes{220, 120, 120}));
  // The icon in the second row draws something.
  int drawn = 0;
  // Item 3, the icon, is the first cell of the second row, at y offset cellHeight.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) drawn += !IsChecker(Rgb(sheet, kLeft + x, cellHeight + kTop + y));
  EXPECT_GT(drawn, 0);
  // Every caption has dark text below its box; a cell without an item has none.
  for (int cell = 0; cell < 6; ++cell) {
    // Cells 0 to 5 run across three columns; the caption area runs from one pixel below the box to
    // the bottom of the cell, and a pixel counts as dark when its red channel is below 128. Cells
    // 4 and 5 hold no item.
    const int left = (cell % 3) * kCell, top = (cell / 3) * cellHeight + kTop + 32 + 1;
    int dark = 0;
    for (int y = top; y < (cell / 3 + 1) * cellHeight; ++y)
      for (int x = left; x < left + kCell; ++x) dark += sheet.Pixel(x, y)[0] < 128;
    if (cell < 4)
      EXPECT_GT(dark, 10) << "cell " << cell;
    else
      EXPECT_EQ(dark, 0) << "cell " << cell;
  }
}

// Scoped environment variables for the tool's runs.
class ScopedEnvironment {
 public:
  // setenv and unsetenv change this process's environment, which Oiltool hands to every child
  // through environ; a null value removes the variable. The old value, if any, is copied before it
  // changes.
  ScopedEnvironment(const std::string& name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  // Restores the earlier value, or removes a variable that did not exist before, so later tests
  // see the environment as it was.
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST_F(OiltoolTest, DrawingCommandsNeedNoDisplay) {
  const std::string oil =
      Write("s.oil", OilFile({{"b", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""},
                              {"w", DataBlock("TMetafile", LengthPrefixed(kWmfBlank, 4)), ""}}));
  // Whatever platform the environment names, and with no display at all: the
  // sheet's text and a metafile's records are drawn offscreen.
  const ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
  // The three objects are destroyed in reverse order when the test ends, each restoring its own
  // variable.
  const ScopedEnvironment display("DISPLAY", nullptr);
  const ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  struct Case {
    std::vector<std::string> args;
    std::string png;
    int32_t width;
  };
  // With two items the sheet is two cells of 96 + 2 * 6 = 108 pixels, 216 wide; the rendered
  // metafile is its box's 96 pixels wide.
  const std::vector<Case> cases = {
      {{"sheet", oil, Path("s.png")}, Path("s.png"), 2 * (96 + 2 * 6)},
      {{"render", oil, "1", Path("w.png")}, Path("w.png"), 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun run = Oiltool(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(DecodePng(Read(c.png)).Width, c.width);
  }
}

TEST_F(OiltoolTest, SheetFailures) {
  const std::string oil =
      Write("s.oil", OilFile({{"b", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""}}));
  const std::string empty = Write("empty.oil", OilFile({}));
  Bytes cut = OilFile({{"b", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""},
                       {"c", DataBlock("TBitmap", LengthPrefixed(kBmp2x2)), ""}});
  cut.resize(cut.size() - 30);
  const std::string damaged = Write("damaged.oil", cut);
  const std::string png = Path("o.png");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of stderr
  };
  // --size 15 and 1025 are both refused, as are a zero or non-numeric --columns; an empty list
  // draws nothing with status 1.
  const std::vector<Case> cases = {
      {{"sheet", oil, Path("o.jpg")}, 2, "oiltool: sheet: the output is written as PNG"},
      {{"sheet", oil, png, "--size", "15"}, 2, "oiltool: sheet: --size must be a number from 16"},
      {{"sheet", oil, png, "--size", "1025"}, 2, "oiltool: sheet: --size must be"},
      {{"sheet", oil, png, "--columns", "0"}, 2, "oiltool: sheet: --columns must be"},
      {{"sheet", oil, png, "--columns", "x"}, 2, "oiltool: sheet: --columns must be"},
      {{"sheet", oil}, 2, "oiltool: sheet: missing arguments"},
      {{"sheet", Path("gone.oil"), png}, 2, "oiltool: Cannot open file " + Path("gone.oil")},
      {{"sheet", empty, png}, 1, "oiltool: nothing to draw: " + empty + " holds no items\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Oiltool(c.args);
    SCOPED_TRACE(Describe(c.args, run));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u);
    EXPECT_EQ(Lines(run.err).size(), 1u);
    EXPECT_FALSE(fs::exists(png));
  }
  // A damaged list: its items read before the damage are drawn.
  const ToolRun run = Oiltool({"sheet", damaged, png, "--columns", "1", "--size", "16"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind(kLoadFailure, 0), 0u) << run.err;
  const TRaster sheet = DecodePng(Read(png));
  // One column of size 16: the cell is still 88 + 2 * 6 = 100 wide, the box starts at (100 - 16) /
  // 2 = 42 and each source pixel covers 8 sheet pixels, so (45, 9) lies in the red one.
  EXPECT_EQ(sheet.Width, 88 + 2 * 6);
  EXPECT_EQ(Rgb(sheet, 42 + 3, 6 + 3), (Bytes{255, 0, 0}));
}

// ---------------------------------------------------------------------------
// Saving, as every writing command does it.

TEST_F(OiltoolTest, CommandsSaveThroughLinksAndUnderLongNames) {
  const std::string oil = Write("a.oil", OilFile({{"i", DataBlock("TIcon", kIconType0), ""}}));
  fs::create_directories(Path("real"));
  const std::string real = Write("real/list.oil", Bytes{'o', 'l', 'd'});
  // The symlink's target is relative and resolves from the link's own folder.
  fs::create_symlink("real/list.oil", Path("link.oil"));
  fs::create_hard_link(real, Path("other-name.oil"));
  // A name of 250 + 4 = 254 bytes, just under the 255-byte limit most file systems put on a single
  // name.
  const std::string longName = Path(std::string(250, 'l') + ".oil");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> written;  // every name that must hold the new list
  };
  // join through the link writes the real file; pack with no images writes an empty list; remove
  // takes the only item; then the long name is written and moved in place.
  const std::vector<Case> cases = {
      {{"join", Path("link.oil"), oil}, {real, Path("link.oil"), Path("other-name.oil")}},
      {{"pack", Path("link.oil")}, {real, Path("other-name.oil")}},
      {{"remove", Path("link.oil"), oil, "0"}, {real, Path("other-name.oil")}},
      {{"join", longName, oil}, {longName}},
      {{"move", longName, longName, "0", "0"}, {longName}},
  };
  for (const Case& c : cases) {
    const ToolRun run = Oiltool(c.args);
    SCOPED_TRACE(Describe(c.args, run));
    EXPECT_EQ(run.status, 0);
    const Bytes written = Read(c.args[1]);
    // join and move leave one item; pack and remove leave none.
    EXPECT_EQ(ItemBlocks(written).size(), c.args[0] == "join" || c.args[0] == "move" ? 1u : 0u);
    for (const std::string& name : c.written) EXPECT_EQ(Read(name), written) << name;
    // The link stays a link and the real file keeps both names, so the save lands in the file they
    // share; replacing it with a new file would leave other-name.oil with the old bytes and the
    // count at 1.
    EXPECT_TRUE(fs::is_symlink(Path("link.oil")));
    EXPECT_EQ(fs::hard_link_count(real), 2u);
  }
}

// ---------------------------------------------------------------------------
// The corpus: real images through pack and extract.

uint32_t U32At(const Bytes& bytes, size_t offset) {
  // The little-endian 32-bit value at `offset`, or 0 when fewer than four bytes remain.
  if (bytes.size() < offset + 4) return 0;
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

class OiltoolCorpusTest : public OiltoolTest {
 protected:
  // Packs `image` alone and extracts it again; none when the image is refused.
  std::optional<Bytes> RoundTrip(const std::string& image, const std::string& tag) {
    // tag names both the .oil and the output folder, so each round trip starts with an empty
    // folder and the single-file check below sees only its own output.
    const std::string oil = Path(tag + ".oil");
    const std::string out = Path(tag);
    const ToolRun pack = Oiltool({"pack", oil, image});
    // A refused image passes as long as the tool ends in an orderly way; only a packed one goes on
    // to extract.
    ExpectOrderlyEnd({"pack", oil, image}, pack);
    if (pack.status != 0) return std::nullopt;
    const ToolRun extract = Oiltool({"extract", oil, out});
    EXPECT_EQ(extract.status, 0) << image << ": " << extract.err;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u) << image;
    if (files.size() != 1) return std::nullopt;
    return Read(files[0].string());
  }

  // Checks every decodable file of `folder` that `accept` lets through, and
  // returns how many decoded.
  template <typename Accept, typename Check>
  int Each(const std::string& folder, Accept accept, Check check) {
    // Reads each corpus file, filters it, round-trips it and hands the original, the first
    // extraction and its tag to check; files the tool refuses are skipped and not counted.
    int decoded = 0;
    for (const fs::path& file : CorpusFiles(folder)) {
      const Bytes original = Read(file.string());
      if (!accept(file, original)) continue;
      SCOPED_TRACE(file.string());
      // files_ grows across every call in one test, so tags never repeat.
      const std::string tag = "f" + std::to_string(files_++);
      auto first = RoundTrip(file.string(), tag);
      if (!first) continue;
      ++decoded;
      check(original, *first, tag);
    }
    return decoded;
  }

  // Packing the extracted file and extracting it again gives identical bytes.
  void ExpectStable(const Bytes& extracted, const std::string& tag, const std::string& extension) {
    // Packs the first extraction again under the given extension and requires the second
    // extraction to match it byte for byte.
    const std::string again = Write(tag + "again." + extension, extracted);
    auto second = RoundTrip(again, tag + "b");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, extracted);
  }

  int files_ = 0;  // names each round trip's files apart
};

TEST_F(OiltoolCorpusTest, BitmapsComeBackAsTheyAreKept) {
  TESSARO_REQUIRE_CORPUS();
  const int decoded = Each(
      "bmp/good", [](const fs::path&, const Bytes&) { return true; },
      [&](const Bytes& original, const Bytes& extracted, const std::string& tag) {
        // The size of the header after the file header sits at offset 14; compression is read at
        // 30 only when that header is at least 40 bytes, and is taken as 0 otherwise.
        const uint32_t headerSize = U32At(original, 14);
        const uint32_t compression = headerSize >= 40 ? U32At(original, 30) : 0;
        if (compression == 1 || compression == 2)
          EXPECT_EQ(extracted, original);  // run-length bitmaps are kept byte for byte
        else
          ExpectStable(extracted, tag, "bmp");
      });
  // More than 20 must decode, so a tool that refused every bitmap would not pass.
  EXPECT_GT(decoded, 20);
}

TEST_F(OiltoolCorpusTest, IconsAndEnhancedMetafilesComeBackByteForByte) {
  TESSARO_REQUIRE_CORPUS();
  const auto same = [](const Bytes& original, const Bytes& extracted, const std::string&) {
    EXPECT_EQ(extracted, original);
  };
  // All three icons must decode and come back unchanged.
  EXPECT_EQ(Each(
                "ico", [](const fs::path&, const Bytes&) { return true; }, same),
            3);
  // An enhanced metafile is what its header's total size covers.
  const int emfs = Each(
      "emf", [](const fs::path&, const Bytes&) { return true; },
      [](const Bytes& original, const Bytes& extracted, const std::string&) {
        // The extraction must be the original cut at the total size its header gives at offset 48;
        // any bytes beyond that are dropped.
        const size_t total = U32At(original, 48);
        ASSERT_LE(total, original.size());
        EXPECT_EQ(extracted, Bytes(original.begin(), original.begin() + total));
      });
  EXPECT_GT(emfs, 40);
}

TEST_F(OiltoolCorpusTest, PlaceableMetafilesAndPngImagesAreStableAfterOneRoundTrip) {
  TESSARO_REQUIRE_CORPUS();
  // Only files that start with the same value the extracted file is required to start with are
  // taken.
  const int wmfs = Each(
      "wmf", [](const fs::path&, const Bytes& bytes) { return U32At(bytes, 0) == 0x9AC6CDD7; },
      [&](const Bytes&, const Bytes& extracted, const std::string& tag) {
        EXPECT_EQ(U32At(extracted, 0), 0x9AC6CDD7u);
        ExpectStable(extracted, tag, "wmf");
      });
  EXPECT_GT(wmfs, 4);
  // The x* files of the suite are broken on purpose; pack must refuse them.
  const int pngs = Each(
      "png/pngsuite",
      [](const fs::path& file, const Bytes&) {
        // Files whose names start with x are left out here and checked below for refusal.
        return file.extension() == ".png" && file.filename().string()[0] != 'x';
      },
      [&](const Bytes&, const Bytes& extracted, const std::string& tag) {
        ExpectStable(extracted, tag, "png");
      });
  EXPECT_GT(pngs, 150);
  // Every such file must be refused with status 1 and message lines.
  for (const fs::path& file : CorpusFiles("png/pngsuite")) {
    if (file.filename().string()[0] != 'x') continue;
    const std::vector<std::string> args = {"pack", Path("x.oil"), file.string()};
    const ToolRun run = Oiltool(args);
    SCOPED_TRACE(Describe(args, run));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsMessageLines(run.err));
  }
}

// Broken files, packed, read as an .oil, and wrapped into an .oil as a
// picture's payload, then listed, extracted and rendered: every run ends by
// itself with a status and, on failure, its message.
TEST_F(OiltoolCorpusTest, MalformedFilesNeverCrashTheTool) {
  TESSARO_REQUIRE_CORPUS();
  struct Folder {
    std::string name;
    std::string className;
    uint32_t lengthExtra;  // S counts the file, L counts itself too
  };
  int runs = 0;
  // bmp/bad files are wrapped as TBitmap payloads and emf-corrupted files as TMetafile payloads,
  // each with the length prefix its class expects.
  for (const Folder& folder :
       {Folder{"bmp/bad", "TBitmap", 0}, Folder{"emf-corrupted", "TMetafile", 4}}) {
    for (const fs::path& file : CorpusFiles(folder.name)) {
      const Bytes bytes = Read(file.string());
      const std::string wrapped = Write(
          "w.oil",
          OilFile(
              {{"w", DataBlock(folder.className, LengthPrefixed(bytes, folder.lengthExtra)), ""}}));
      // Packing the raw file and listing it as an .oil, then listing, extracting, rendering,
      // drawing and joining the wrapped copy.
      const std::vector<std::vector<std::string>> commands = {
          {"pack", Path("p.oil"), file.string()},
          {"list", file.string()},
          {"list", wrapped},
          {"extract", wrapped, Path("x")},
          {"render", wrapped, "0", Path("r.png")},
          {"sheet", wrapped, Path("s.png"), "--size", "16"},
          {"join", Path("j.oil"), file.string(), wrapped},
      };
      for (const auto& args : commands) {
        // The output paths are the same for every corpus file, so each run overwrites what an
        // earlier file's run left.
        ExpectOrderlyEnd(args, Oiltool(args));
        ++runs;
      }
    }
  }
  // Seven runs per file, so more than 100 runs needs at least 15 corpus files across both folders.
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace tessaro::testing
