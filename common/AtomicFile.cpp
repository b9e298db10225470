/*
 * Writes a file so that it holds either its old content or all of the new one: the data goes to a
 * new, uniquely named file beside the target, is synced to disk, and is then renamed over the
 * target, after which the folder itself is synced. The write and folder-sync calls go through
 * atomic function pointers, which SetCalls replaces and GetCalls reads. RemoveLeftovers deletes
 * the temporary files that interrupted writes left behind, using the same naming that CreateFresh
 * produces.
 */
#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace atomicfile {

namespace {

std::atomic<ssize_t (*)(int, const void*, std::size_t)> g_write{&::write};
std::atomic<int (*)(int)> g_syncFolder{&::fsync};

// Gives "." for a bare name and "/" for a file at the root, so "/x" yields "/" and not an empty
// string.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Calls GetCalls() { return Calls{g_write.load(), g_syncFolder.load()}; }

void SetCalls(const Calls& calls) {
  g_write.store(calls.write);
  g_syncFolder.store(calls.syncFolder);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  // Loops because write may take only part of the data; EINTR retries, and a zero-byte write
  // counts as EIO so the caller never spins.
  while (done < size) {
    const ssize_t n = g_write.load(std::memory_order_relaxed)(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The temporary name is name+suffix+"." plus 16 hex digits. O_EXCL turns a clash into EEXIST and a
// new try, up to 100 tries. Other errors return at once with errno set.
int CreateFresh(int dir, const std::string& name, const std::string& suffix, std::string* fresh, int* spare) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&random))};
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[24];
    std::snprintf(tail, sizeof tail, ".%016llx", static_cast<unsigned long long>(random()));
    *fresh = name + suffix + tail;
    int fd = openat(dir, fresh->c_str(), flags, 0600);
    // When descriptors run out, the caller's spare descriptor is closed to free one slot, and the
    // open is retried once.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare != nullptr && *spare >= 0) {
      close(*spare);
      *spare = -1;
      fd = openat(dir, fresh->c_str(), flags, 0600);
    }
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool IsFreshOf(const std::string& entry, const std::string& name, std::initializer_list<const char*> suffixes) {
  if (entry.compare(0, name.size(), name) != 0) return false;
  const std::string rest = entry.substr(name.size());
  for (const char* suffix : suffixes) {
    const std::size_t n = std::strlen(suffix);
    // The suffix must end the entry or be followed by '.': with name "a" and ".tmp", "a.tmp.00ff"
    // matches but "a.tmpx" does not.
    if (rest.compare(0, n, suffix) == 0 && (rest.size() == n || rest[n] == '.')) return true;
  }
  return false;
}

void RemoveLeftovers(int dir, const std::string& name, std::initializer_list<const char*> suffixes) {
  // Reads through a duplicate because closedir closes the descriptor it wraps. The duplicate
  // shares the directory offset, hence the rewind.
  const int fd = dup(dir);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  rewinddir(d);
  std::vector<std::string> left;
  while (const dirent* e = readdir(d))
    if (IsFreshOf(e->d_name, name, suffixes)) left.emplace_back(e->d_name);
  closedir(d);
  // Names are collected first and unlinked only after the directory is closed, so the listing is
  // never read while it changes.
  for (const std::string& entry : left) unlinkat(dir, entry.c_str(), 0);
}

bool FlushAndRename(int fd, int dir, const std::string& fresh, const std::string& name) {
  return fdatasync(fd) == 0 && renameat(dir, fresh.c_str(), dir, name.c_str()) == 0;
}

bool SyncFolder(int dir) { return g_syncFolder.load(std::memory_order_relaxed)(dir) == 0; }

bool WriteFile(const std::string& path, const std::string& data, unsigned mode, std::string* error,
               struct stat* written) {
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    *error = folder + ": " + std::strerror(errno);
    return false;
  }
  std::string fresh;
  const int fd = CreateFresh(dir, name, ".tmp", &fresh);
  if (fd < 0) {
    *error = folder + ": " + std::strerror(errno);
    close(dir);
    return false;
  }
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, data.data(), data.size()) &&
            (written == nullptr || fstat(fd, written) == 0) && fsync(fd) == 0;
  // The first failure's errno is kept, so the later close and unlink cannot overwrite the reported
  // cause.
  int err = errno;
  if (close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (ok && renameat(dir, fresh.c_str(), dir, name.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    unlinkat(dir, fresh.c_str(), 0);
    *error = path + ": " + std::strerror(err != 0 ? err : EIO);
    close(dir);
    return false;
  }
  (void)SyncFolder(dir);
  close(dir);
  return true;
}

}  // namespace atomicfile
