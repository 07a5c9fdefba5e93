/*
 * Builds the helpers the tests share. CorpusDir finds the corpus folder named at build time, and
 * CorpusFiles lists its image files, skipping the notes kept beside them. Files are read and
 * written whole. DataBlock frames a payload behind its class name, and BitmapBlock builds a 24-bit
 * bitmap block on top of it. TempDir and MessageBoxRecorder tie a folder and a message box hook to
 * an object's lifetime. Every corpus lookup goes through CorpusDir, so an absent corpus shows up
 * as an empty path or an empty list, not as an exception.
 */
#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "Graphics.h"
#include "MemoryStream.h"

namespace tessaro::testing {

std::filesystem::path CorpusDir() {
  // TESSARO_CORPUS_DIR is a macro; a folder that is missing or cannot be checked gives an empty
  // path, which TESSARO_REQUIRE_CORPUS turns into a skip.
  std::filesystem::path dir(TESSARO_CORPUS_DIR);
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

namespace {
// The corpus folders carry their own notes (README, licences) beside the images.
bool IsDocument(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::string ext = path.extension().string();
  return ext == ".md" || ext == ".txt" || name.find("README") != std::string::npos ||
         name.find("LICENSE") != std::string::npos;
}
}  // namespace

std::vector<std::filesystem::path> CorpusFiles(const std::string& subfolder) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path root = CorpusDir();
  if (root.empty()) return files;
  std::error_code ec;
  // With the error_code overload, a missing subfolder gives an iterator that is already at its
  // end, so the result is an empty list rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(root / subfolder, ec))
    if (entry.is_regular_file() && !IsDocument(entry.path())) files.push_back(entry.path());
  // Sorting by path gives the tests the same file order on every run, whatever order the directory
  // lists them in.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte up to the end of the file. If the file cannot be opened, the stream buffer
  // reports end of file at once and the result is empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

namespace {
void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> DataBlock(const std::string& className, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> block;
  // The name's length takes a single byte, so only the low 8 bits of the size are kept.
  block.push_back(static_cast<uint8_t>(className.size()));
  block.insert(block.end(), className.begin(), className.end());
  block.insert(block.end(), payload.begin(), payload.end());
  return block;
}

std::vector<uint8_t> BitmapBlock(int32_t width, int32_t height) {
  // A 24-bit row rounded up to whole 32-bit words: width 5 gives (120 + 31) / 32 * 4 = 16 bytes,
  // 15 of pixels and 1 of padding.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 24 + 31) / 32 * 4;
  const uint32_t imageSize = rowBytes * static_cast<uint32_t>(height);
  // The 14-byte file header plus the 40-byte info header. With no colour table, the pixels start
  // at 54, the offset written below.
  const uint32_t fileSize = 14 + 40 + imageSize;
  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  PutLE(file, fileSize, 4);
  PutLE(file, 0, 4);
  PutLE(file, 54, 4);
  PutLE(file, 40, 4);
  PutLE(file, static_cast<uint32_t>(width), 4);
  PutLE(file, static_cast<uint32_t>(height), 4);
  PutLE(file, 1, 2);
  PutLE(file, 24, 2);
  PutLE(file, 0, 4);
  PutLE(file, imageSize, 4);
  PutLE(file, 2835, 4);
  PutLE(file, 2835, 4);
  PutLE(file, 0, 4);
  PutLE(file, 0, 4);
  for (int32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < rowBytes; ++x) file.push_back(static_cast<uint8_t>(x * 7 + y * 3));
  std::vector<uint8_t> payload;
  // The payload is S, the file's byte count as 4 little-endian bytes, followed by the file itself.
  PutLE(payload, static_cast<uint32_t>(file.size()), 4);
  payload.insert(payload.end(), file.begin(), file.end());
  return DataBlock("TBitmap", payload);
}

void LoadPicture(TPicture& picture, const std::vector<uint8_t>& block) {
  TMemoryStream stream(block);
  picture.ReadPayload(stream);
}

TempDir::TempDir() {
  std::random_device rd;
  // Two random_device draws go into the name so that test processes running at once are unlikely
  // to pick the same folder.
  path_ = std::filesystem::temp_directory_path() /
          ("tessaro-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder is already gone or
  // cannot be removed.
  std::filesystem::remove_all(path_, ec);
}

MessageBoxRecorder::MessageBoxRecorder(TMessageResult answer)
    : hook_([this, answer](const TMessageBoxRequest& request) {
        boxes_.push_back(request);
        return answer;
      }) {}

}  // namespace tessaro::testing
