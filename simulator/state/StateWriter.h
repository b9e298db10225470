// Writes one of the simulator's state files, whole or by appending to it,
// with what it needs held open: the file's folder, the file, and one spare
// descriptor. A process out of descriptors ("Too many open files", which
// clients that only connect can bring about) still appends, and still
// rewrites the file whole through the spare.
//
// Thread-safe. A long rewrite may go on beside the appends: BeginRewrite
// gives a temporary file to write the file's content up to some length into
// (on any thread, without a lock), and FinishRewrite copies what was appended
// since behind it and puts it in the file's place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace sim {

// Writes and folder syncs go through atomicfile's calls (AtomicFile.h),
// which a test replaces to fail them.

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
  // appended to. False with *error when it fails: the file as it was, or,
  // when the rename could not be flushed to disk, the new one, not appended
  // to until a rewrite succeeds (CanAppend).
  bool Rewrite(const std::string& text, std::string* error);
  // Appends text (flushed to the system, not to disk: a killed process loses
  // nothing). False with *error when there is no file to append to or the
  // write fails; a part written is taken back (or else appending stops).
  bool Append(const std::string& text, std::string* error);
  bool CanAppend() const;
  // Appending stops until the next Rewrite (the file is to be written whole).
  void StopAppending();
  // The bytes on file, and a counter that every Rewrite and finished
  // rewrite moves on.
  std::uint64_t Size() const;
  std::uint64_t Generation() const;
  // Reads the file's bytes [from, from + size) into *out; false when the
  // file is not the one of `generation` any more or cannot be read.
  bool Read(std::uint64_t generation, std::uint64_t from, std::size_t size, std::string* out) const;

  // A temporary file beside the file, for a rewrite; -1 with *error (also
  // while another rewrite is under way).
  int BeginRewrite(std::string* error);
  // Writes text into it and flushes it to disk, without the writer's lock
  // (appends go on meanwhile). False with *error.
  bool FillRewrite(int fd, const std::string& text, std::string* error) const;
  // The temporary file holds the file's first `upTo` bytes rewritten, and is
  // flushed: what was appended after them goes behind, and it takes the
  // file's place. False with *error (the temporary file is then dropped and
  // the file stays) when the file changed otherwise since `generation`, or
  // the copy fails; false too when the rename could not be flushed to disk
  // (as Rewrite).
  bool FinishRewrite(int fd, std::uint64_t generation, std::uint64_t upTo, std::string* error);
  void AbortRewrite(int fd);

 private:
  // Under m_mutex: a new file named after the file, suffix and a unique
  // tail (*name), opened exclusively, mode 0600; -1 with errno.
  int OpenTemporary(const std::string& suffix, std::string* name);
  bool TakeFile(int fd, std::string* error);
  void StopAppendingLocked();

  mutable std::mutex m_mutex;
  std::string m_path, m_name;
  int m_dir = -1, m_file = -1, m_spare = -1;
  std::uint64_t m_size = 0, m_generation = 0;
  // The temporary of the rewrite under way (BeginRewrite), -1 for none.
  int m_rewriteFd = -1;
  std::string m_rewriteName;
};

}  // namespace sim
