// Writes one of the simulator's state files, whole or by appending to it,
// with what it needs held open: the file's folder, the file, and one spare
// descriptor. A process out of descriptors ("Too many open files", which
// clients that only connect can bring about) still appends, and still
// rewrites the file whole through the spare. Not locked: one user at a time.
#pragma once

#include <string>

namespace sim {

class StateWriter {
 public:
  StateWriter() = default;
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  // Opens the folder of path, a spare descriptor and, when it exists, the
  // file for appending. False with *error when the folder cannot be opened.
  bool Open(const std::string& path, std::string* error);
  const std::string& Path() const { return m_path; }

  // Writes text as the whole file: a temporary file in the same folder,
  // flushed to disk and renamed over it, after which the new file is the one
  // appended to. False with *error, the file as it was, when it fails.
  bool Rewrite(const std::string& text, std::string* error);
  // Appends text (flushed to the system, not to disk: a killed process loses
  // nothing). False with *error when there is no file to append to or the
  // write fails; the file may then end with a part of text.
  bool Append(const std::string& text, std::string* error);
  bool CanAppend() const { return m_file >= 0; }
  // Appending stops until the next Rewrite (the file is to be written whole).
  void StopAppending();

 private:
  int OpenTemporary(const std::string& name);

  std::string m_path, m_name;
  int m_dir = -1, m_file = -1, m_spare = -1;
};

}  // namespace sim
