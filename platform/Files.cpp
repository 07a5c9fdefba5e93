#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "Exception.h"
#include "FileRead.h"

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
  const TFileBytes file = ReadFileBytes(path);
  std::vector<uint8_t> bytes(file.Data(), file.Data() + file.Size());
  // A file cut short while it was mapped read as zeros past its new end.
  if (file.Damaged()) throw EReadError(kStreamReadError);
  return bytes;
}

namespace {

// Symbolic links followed before a save gives up, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// The file that a save to `path` must change: `path` itself, or the end of
// the chain of symbolic links that starts there. A link's relative target is
// taken from the link's own folder. The end may not exist yet (a dangling
// link names the file to create). None when the chain loops or is too long.
std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(length));
    const std::filesystem::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::nullopt;
}

// Writes all of `bytes` at the descriptor's current position.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A new, empty file in `folder` under a short name of its own, so that the
// temporary file fits wherever the target's name fits. Made with O_EXCL: an
// existing file is never reused. Returns the descriptor (-1 when no file can
// be made there) and sets `name`.
int CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& name) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device entropy;
  std::mt19937_64 random((static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^
                         static_cast<uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string base = ".tessaro-";
    for (int i = 0; i < 10; ++i) base += kDigits[random() % 36];
    name = folder.empty() ? std::filesystem::path(base) : folder / base;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename of a file into `folder` durable; a folder that cannot be
// synced (some file systems refuse) leaves the rename as the system keeps it.
void SyncFolder(const std::filesystem::path& folder) {
  const FileDescriptor fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes the whole content into the open file `fd` from its start and cuts
// what lay beyond. Room for the content is claimed first, so a full disk is
// found before any byte of the old content changes.
void WriteInPlace(int fd, std::span<const uint8_t> bytes) {
  const off_t size = static_cast<off_t>(bytes.size());
  if (size > 0) {
    const int claimed = ::posix_fallocate(fd, 0, size);
    if (claimed != 0 && claimed != EINVAL && claimed != EOPNOTSUPP)
      throw EWriteError(kStreamWriteError);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, bytes) || ::ftruncate(fd, size) != 0 ||
      ::fsync(fd) != 0)
    throw EWriteError(kStreamWriteError);
}

}  // namespace

void WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const auto cannotCreate = [&path] {
    return EFCreateError("Cannot create file " + PathText(path));
  };
  // A save through a symbolic link changes the file it points to; the link stays.
  const std::optional<std::filesystem::path> resolved = FollowLinks(path);
  if (!resolved) throw cannotCreate();
  const std::filesystem::path& target = *resolved;
  const std::filesystem::path folder = target.parent_path();

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) throw cannotCreate();
  if (exists && S_ISDIR(old.st_mode)) throw cannotCreate();

  // An existing file is opened for writing first: one the user may not write
  // is refused as creating it would be, whatever its folder allows.
  const FileDescriptor current(exists ? ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                                      : -1);
  if (exists && current.get() < 0) throw cannotCreate();
  if (exists && !S_ISREG(old.st_mode)) {
    // A device or a pipe is written to, never replaced by a plain file.
    ::fcntl(current.get(), F_SETFL, ::fcntl(current.get(), F_GETFL) & ~O_NONBLOCK);
    if (!WriteAll(current.get(), bytes)) throw EWriteError(kStreamWriteError);
    return;
  }
  // A file with several names is changed where it is, so that every name
  // gives the new content; the content is whole before the first byte changes.
  if (exists && old.st_nlink > 1) return WriteInPlace(current.get(), bytes);

  // The new content goes into a new file in the target's folder, so that the
  // final rename stays on one file system and replaces the file in one step.
  std::filesystem::path temp;
  FileDescriptor fd(CreateTemporaryFile(folder, temp));
  if (fd.get() < 0) {
    if (!exists) throw cannotCreate();
    // A folder that takes no new file: the file itself is still writable.
    return WriteInPlace(current.get(), bytes);
  }
  auto discard = [&] { ::unlink(temp.c_str()); };

  mode_t mode = 0;
  if (exists) {
    // The replacement keeps the old file's owner and group; where they cannot
    // be kept (another user's file in a shared folder) the old file is
    // written in place instead, so that it stays theirs.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      discard();
      return WriteInPlace(current.get(), bytes);
    }
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0) {
    discard();
    throw EWriteError(kStreamWriteError);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    discard();
    throw cannotCreate();
  }
  SyncFolder(folder);
}

}  // namespace tessaro
