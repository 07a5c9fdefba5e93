#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace tessaro::testing {

std::filesystem::path CorpusDir() {
  std::filesystem::path dir(TESSARO_CORPUS_DIR);
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::vector<std::filesystem::path> CorpusFiles(const std::string& subfolder) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path root = CorpusDir();
  if (root.empty()) return files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root / subfolder, ec))
    if (entry.is_regular_file() && entry.path().extension() != ".md" &&
        entry.path().extension() != ".LICENSE" && entry.path().extension() != ".txt")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("tessaro-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

MessageBoxRecorder::MessageBoxRecorder(TMessageResult answer)
    : hook_([this, answer](const TMessageBoxRequest& request) {
        boxes_.push_back(request);
        return answer;
      }) {}

}  // namespace tessaro::testing
