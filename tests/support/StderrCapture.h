// What the process writes to standard error while the object lives (a
// server's log lines and any of its libraries'), read back once it ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestTempDir.h"

namespace simtest {

class StderrCapture {
 public:
  StderrCapture() : m_dir("stderr-capture") {
    m_path = m_dir.Path() + "/stderr.txt";
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written; standard error is given back first.
  std::string Text() {
    Restore();
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The lines written that contain `what`.
  std::vector<std::string> Lines(const std::string& what) {
    std::istringstream in(Text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos) lines.push_back(line);
    return lines;
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }
  testtmp::Dir m_dir;
  std::string m_path;
  int m_saved = -1;
};

}  // namespace simtest
