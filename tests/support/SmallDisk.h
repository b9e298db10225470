// A disk that fills up, for tests of what a full disk does to a state file.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace simtest {

// No file of the process may grow while it lives (writes fail with EFBIG).
class FilesCannotGrow {
 public:
  FilesCannotGrow() {
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    GrowTo(1);
  }
  ~FilesCannotGrow() { Lift(); }
  // Files may grow up to `bytes`.
  bool GrowTo(std::uint64_t bytes) {
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  void Lift() {
    if (m_lifted) return;
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
    m_lifted = true;
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldHandler = SIG_DFL;
  bool m_lifted = false;
};

// The room a state file has to grow: a tmpfs of its own where the process
// may mount one (as root), else the limit on the size of a file (the state
// file and its temporary files then fail to grow with EFBIG, as on a full
// disk with ENOSPC).
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, std::size_t bytes) : m_dir(dir) {
    m_mounted = ::mount("kestrum-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const char* Kind() const { return m_mounted ? "a tmpfs of its own" : "a file size limit"; }

  // No byte more fits.
  bool Fill() {
    if (!m_mounted) {
      m_limit = std::make_unique<FilesCannotGrow>();
      return true;
    }
    {
      std::ofstream filler(m_dir + "/filler", std::ios::binary);
      const std::string block(4096, '\0');
      while (filler.write(block.data(), block.size())) filler.flush();
    }
    std::error_code ignored;
    m_filler = std::filesystem::file_size(m_dir + "/filler", ignored);
    return m_filler > 0;
  }
  // `bytes` fit again, for the file `grows`.
  bool Free(std::size_t bytes, const std::string& grows) {
    if (!m_mounted) return m_limit->GrowTo(std::filesystem::file_size(grows) + bytes);
    m_filler -= std::min<std::uintmax_t>(m_filler, bytes);
    std::filesystem::resize_file(m_dir + "/filler", m_filler);
    return true;
  }

 private:
  std::string m_dir;
  bool m_mounted = false;
  std::uintmax_t m_filler = 0;
  std::unique_ptr<FilesCannotGrow> m_limit;
};

}  // namespace simtest
