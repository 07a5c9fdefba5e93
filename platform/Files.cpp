#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "Exception.h"

namespace tessaro {
namespace {

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string PathText(const std::filesystem::path& path) { return path.string(); }

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
    throw EFOpenError("Cannot open file " + PathText(path));
  std::vector<uint8_t> bytes;
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(kStreamReadError);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (S_ISREG(info.st_mode) && bytes.size() < static_cast<size_t>(info.st_size))
    throw EReadError(kStreamReadError);
  return bytes;
}

void WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const std::string target = PathText(path);
  // The new content goes into a uniquely named file in the target's folder, so
  // the final rename stays on one file system and is atomic.
  std::filesystem::path temp = path;
  temp += ".tmp-XXXXXX";
  std::string pattern = temp.string();
  FileDescriptor fd(::mkstemp(pattern.data()));
  if (fd.get() < 0) throw EFCreateError("Cannot create file " + target);
  auto discard = [&] { ::unlink(pattern.c_str()); };

  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      discard();
      throw EWriteError(kStreamWriteError);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // An existing file keeps its permissions; a new one gets the usual 0666 & ~umask.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) {
      discard();
      throw EFCreateError("Cannot create file " + target);
    }
    ::fchmod(fd.get(), old.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    discard();
    throw EWriteError(kStreamWriteError);
  }
  if (::rename(pattern.c_str(), target.c_str()) != 0) {
    discard();
    throw EFCreateError("Cannot create file " + target);
  }
}

}  // namespace tessaro
