// Helpers shared by the test programs: the corpus folder, reading files, and
// a recorder for the message box hook.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MessageBox.h"

namespace tessaro {
class TPicture;
}

namespace tessaro::testing {

// The shared corpus folder, or an empty path when it is absent.
std::filesystem::path CorpusDir();
// Skips the calling test when the corpus is absent.
#define TESSARO_REQUIRE_CORPUS()                                                  \
  do {                                                                            \
    if (::tessaro::testing::CorpusDir().empty()) GTEST_SKIP() << "corpus absent"; \
  } while (0)

// Every regular file of a corpus subfolder, sorted by name.
std::vector<std::filesystem::path> CorpusFiles(const std::string& subfolder);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A picture's Data block holding a 24-bit bitmap of the given size, its pixels
// a simple gradient: class name "TBitmap", the 4-byte length, the BMP file.
std::vector<uint8_t> BitmapBlock(int32_t width, int32_t height);
// A Data block of any class: its name's length byte, the name, the payload.
std::vector<uint8_t> DataBlock(const std::string& className, const std::vector<uint8_t>& payload);
// Reads a Data block into the picture.
void LoadPicture(TPicture& picture, const std::vector<uint8_t>& block);

// A fresh, empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Records every message box while it lives and answers each with `answer`.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(TMessageResult answer = TMessageResult::OK);
  const std::vector<TMessageBoxRequest>& Boxes() const { return boxes_; }

 private:
  std::vector<TMessageBoxRequest> boxes_;
  TScopedMessageBoxHook hook_;
};

}  // namespace tessaro::testing
