#include "state/StateWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StateWriter::~StateWriter() {
  for (int fd : {m_dir, m_file, m_spare})
    if (fd >= 0) close(fd);
}

bool StateWriter::Open(const std::string& path, std::string* error) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  m_path = path;
  m_name = slash == std::string::npos ? path : path.substr(slash + 1);
  m_dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dir < 0) {
    *error = folder + ": " + std::strerror(errno);
    return false;
  }
  m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  m_file = openat(m_dir, m_name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return true;
}

// Out of descriptors, the spare makes room for it.
int StateWriter::OpenTemporary(const std::string& name) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  int fd = openat(m_dir, name.c_str(), flags, 0644);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && m_spare >= 0) {
    close(m_spare);
    m_spare = -1;
    fd = openat(m_dir, name.c_str(), flags, 0644);
  }
  return fd;
}

bool StateWriter::Rewrite(const std::string& text, std::string* error) {
  if (m_dir < 0) {
    *error = m_path + ": not open";
    return false;
  }
  const std::string tmp = m_name + ".tmp";
  const int fd = OpenTemporary(tmp);
  if (fd < 0) {
    *error = m_path + ".tmp: " + std::strerror(errno);
    return false;
  }
  if (!WriteAll(fd, text) || fdatasync(fd) != 0 || renameat(m_dir, tmp.c_str(), m_dir, m_name.c_str()) != 0) {
    *error = m_path + ": " + std::strerror(errno);
    close(fd);
    unlinkat(m_dir, tmp.c_str(), 0);
    return false;
  }
  fsync(m_dir);  // the rename itself
  fcntl(fd, F_SETFL, O_APPEND);
  const int old = m_file;
  m_file = fd;
  if (old >= 0) {
    // The replaced file's descriptor is the next spare when the spare was
    // used: no descriptor is given back for another thread to take.
    if (m_spare < 0) {
      (void)!ftruncate(old, 0);
      m_spare = old;
    } else {
      close(old);
    }
  } else if (m_spare < 0) {
    m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  return true;
}

bool StateWriter::Append(const std::string& text, std::string* error) {
  if (m_file < 0) {
    *error = m_path + ": not open for appending";
    return false;
  }
  if (!WriteAll(m_file, text)) {
    *error = m_path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void StateWriter::StopAppending() {
  if (m_file < 0) return;
  if (m_spare < 0) {
    m_spare = m_file;
  } else {
    close(m_file);
  }
  m_file = -1;
}

}  // namespace sim
