#include "state/StateWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AtomicFile.h"

namespace sim {

namespace {

bool ReadAt(int fd, std::uint64_t at, std::size_t size, char* out) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const int kFileFlags = O_RDWR | O_APPEND | O_CLOEXEC;
const char kWholeSuffix[] = ".tmp";
const char kRewriteSuffix[] = ".rewrite";

}  // namespace

StateWriter::~StateWriter() {
  for (int fd : {m_dir, m_file, m_spare})
    if (fd >= 0) close(fd);
}

bool StateWriter::Open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  m_path = path;
  m_name = slash == std::string::npos ? path : path.substr(slash + 1);
  m_dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dir < 0) {
    *error = folder + ": " + std::strerror(errno);
    return false;
  }
  atomicfile::RemoveLeftovers(m_dir, m_name, {kWholeSuffix, kRewriteSuffix});
  m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  m_file = openat(m_dir, m_name.c_str(), kFileFlags);
  struct stat st {};
  m_size = m_file >= 0 && fstat(m_file, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // A file an earlier version left readable by others is the owner's alone
  // from now on (its next rewrite is made so anyway).
  if (m_file >= 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == geteuid())
    (void)fchmod(m_file, st.st_mode & 0700);
  return true;
}

// Out of descriptors, the spare makes room for the temporary.
int StateWriter::OpenTemporary(const std::string& suffix, std::string* name) {
  return atomicfile::CreateFresh(m_dir, m_name, suffix, name, &m_spare);
}

// The temporary file, written and flushed, is renamed over the file and
// appended to from now on. The replaced file's descriptor is the next spare
// when the spare was used: no descriptor is given back for another thread
// to take. False with *error when the rename itself could not be flushed to
// disk: the new file is in place, but what is appended to it could be lost
// with the rename, so appending stops until a rewrite is flushed.
bool StateWriter::TakeFile(int fd, std::string* error) {
  const bool synced = atomicfile::SyncFolder(m_dir);
  if (!synced) *error = m_path + ": the rename is not on disk: " + std::strerror(errno);
  fcntl(fd, F_SETFL, O_APPEND);
  struct stat st {};
  m_size = fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const int old = m_file;
  m_file = fd;
  ++m_generation;
  if (old >= 0) {
    if (m_spare < 0) {
      (void)!ftruncate(old, 0);
      m_spare = old;
    } else {
      close(old);
    }
  } else if (m_spare < 0) {
    m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (!synced) StopAppendingLocked();
  return synced;
}

bool StateWriter::Rewrite(const std::string& text, std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_dir < 0) {
    *error = m_path + ": not open";
    return false;
  }
  std::string tmp;
  const int fd = OpenTemporary(kWholeSuffix, &tmp);
  if (fd < 0) {
    *error = m_path + kWholeSuffix + ": " + std::strerror(errno);
    return false;
  }
  if (!atomicfile::WriteAll(fd, text.data(), text.size()) || !atomicfile::FlushAndRename(fd, m_dir, tmp, m_name)) {
    *error = m_path + ": " + std::strerror(errno);
    close(fd);
    unlinkat(m_dir, tmp.c_str(), 0);
    return false;
  }
  return TakeFile(fd, error);
}

bool StateWriter::Append(const std::string& text, std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file < 0) {
    *error = m_path + ": not open for appending";
    return false;
  }
  if (!atomicfile::WriteAll(m_file, text.data(), text.size())) {
    *error = m_path + ": " + std::strerror(errno);
    // A part of a line would damage the lines behind it.
    if (ftruncate(m_file, static_cast<off_t>(m_size)) != 0) {
      close(m_file);
      m_file = -1;
    }
    return false;
  }
  m_size += text.size();
  return true;
}

bool StateWriter::CanAppend() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file >= 0;
}

void StateWriter::StopAppending() {
  std::lock_guard<std::mutex> lock(m_mutex);
  StopAppendingLocked();
}

void StateWriter::StopAppendingLocked() {
  if (m_file < 0) return;
  if (m_spare < 0) {
    m_spare = m_file;
  } else {
    close(m_file);
  }
  m_file = -1;
}

std::uint64_t StateWriter::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_size;
}

std::uint64_t StateWriter::Generation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_generation;
}

bool StateWriter::Read(std::uint64_t generation, std::uint64_t from, std::size_t size, std::string* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (generation != m_generation || m_file < 0 || from + size > m_size) return false;
  out->resize(size);
  return ReadAt(m_file, from, size, &(*out)[0]);
}

int StateWriter::BeginRewrite(std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_rewriteFd >= 0) {
    *error = m_path + ": a rewrite is under way";
    return -1;
  }
  const int fd = m_dir < 0 ? -1 : OpenTemporary(kRewriteSuffix, &m_rewriteName);
  if (fd < 0) *error = m_path + kRewriteSuffix + ": " + std::strerror(errno);
  m_rewriteFd = fd;
  return fd;
}

bool StateWriter::FinishRewrite(int fd, std::uint64_t generation, std::uint64_t upTo, std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string tmp = m_rewriteName;
  m_rewriteFd = -1;
  auto fail = [&](const std::string& why) {
    *error = why;
    close(fd);
    unlinkat(m_dir, tmp.c_str(), 0);
    return false;
  };
  if (generation != m_generation || m_file < 0 || upTo > m_size) return fail(m_path + ": written otherwise meanwhile");
  std::vector<char> tail(static_cast<std::size_t>(m_size - upTo));
  if (!tail.empty() && !ReadAt(m_file, upTo, tail.size(), tail.data()))
    return fail(m_path + ": " + std::strerror(errno));
  if (!atomicfile::WriteAll(fd, tail.data(), tail.size()) || !atomicfile::FlushAndRename(fd, m_dir, tmp, m_name))
    return fail(m_path + ": " + std::strerror(errno));
  return TakeFile(fd, error);
}

bool StateWriter::FillRewrite(int fd, const std::string& text, std::string* error) const {
  if (atomicfile::WriteAll(fd, text.data(), text.size()) && fdatasync(fd) == 0) return true;
  *error = m_path + kRewriteSuffix + ": " + std::strerror(errno);
  return false;
}

void StateWriter::AbortRewrite(int fd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  close(fd);
  if (fd == m_rewriteFd) unlinkat(m_dir, m_rewriteName.c_str(), 0);
  m_rewriteFd = -1;
}

}  // namespace sim
