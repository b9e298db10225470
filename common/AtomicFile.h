// Files replaced whole or not at all, for every writer of the project (the
// terminal's settings, the simulator's state files, its control token): the
// new content goes into a fresh file beside the old one, is flushed, renamed
// over it, and the folder is flushed, so that a crash or a power cut leaves
// either the old file or the new one.
//
// The fresh file gets a name of its own (the file's name, a suffix and a
// random tail), created here and now, owner-only, never through a link or
// over a file someone else put there: the folder may be shared.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace atomicfile {

// The calls through which the writers write their files and make a rename
// durable (the folder's fsync): a test replaces them to fail them, and puts
// back what it found.
struct Calls {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*syncFolder)(int fd);
};
Calls GetCalls();
void SetCalls(const Calls& calls);

// Writes all of data; a write that takes nothing is an I/O error (EIO).
bool WriteAll(int fd, const char* data, std::size_t size);

// A fresh owner-only file in the folder dir named name + suffix + "." and
// 16 hex digits; its name goes to *fresh. -1 with errno when none could be
// made. spare, when given and open, is closed to make room if the process is
// out of descriptors (and set to -1).
int CreateFresh(int dir, const std::string& name, const std::string& suffix, std::string* fresh, int* spare = nullptr);

// Whether entry is a fresh file of name with one of the suffixes (or an
// earlier version's: name and the suffix alone).
bool IsFreshOf(const std::string& entry, const std::string& name, std::initializer_list<const char*> suffixes);

// Fresh files a killed process left beside name go: nobody reads them.
void RemoveLeftovers(int dir, const std::string& name, std::initializer_list<const char*> suffixes);

// The fresh file fd, written, flushed to disk and renamed over name. On a
// failure errno tells why and the fresh file is left for the caller.
bool FlushAndRename(int fd, int dir, const std::string& fresh, const std::string& name);

// The folder's fsync through Calls: the rename is on disk once it holds.
bool SyncFolder(int dir);

// path replaced by data, with the given mode. False with *error (and the
// old file in place) when any step up to the rename fails; a folder that
// cannot be flushed afterwards is no failure: the new file is in place.
// written, when given, gets the new file's status.
bool WriteFile(const std::string& path, const std::string& data, unsigned mode, std::string* error,
               struct stat* written = nullptr);

}  // namespace atomicfile
