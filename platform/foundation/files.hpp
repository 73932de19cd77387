#pragma once
// Files and folders the programs keep for a user: TALLYHOP_HOME, the app-group container, and whole-file
// atomic replacement.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"

namespace platform {

namespace fs = std::filesystem;

// TALLYHOP_HOME, else $XDG_DATA_HOME/tallyhop, else ~/.local/share/tallyhop; created 0700. A test can
// point it elsewhere for the whole process with setHomeOverride (empty path: back to the environment).
fs::path homeFolder();
void setHomeOverride(const fs::path& path);

// The app group's container folder, TALLYHOP_HOME/group/<group id>/, created 0700; none when it cannot
// be made or the id could escape the group folder.
std::optional<fs::path> containerForGroup(std::string_view groupId);

// The process's temporary folder, TALLYHOP_HOME/tmp, owner-only (0700, made so again when loosened), as
// the system gives each application a private one; none when it cannot be made.
std::optional<fs::path> temporaryFolder();

// Makes `dir` and its parents with mode 0700 (existing folders keep their mode).
bool makePrivateFolder(const fs::path& dir);

// Replaces `path` whole: temporary file in the same folder, fsync, rename, fsync of the folder. A reader
// sees the old file or the new one, never a part. `mode` applies to the new file.
bool writeFileAtomically(const fs::path& path, std::string_view bytes, unsigned mode = 0600);
inline bool writeFileAtomically(const fs::path& path, const Bytes& bytes, unsigned mode = 0600) {
  return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
}

// Whole file, or none when it is missing, not a regular file, unreadable or larger than `maxBytes`.
// `error`, when given, tells which: no_such_file_or_directory when missing, file_too_large when larger,
// else the failure (a read error, a refused open, something that is not a regular file).
std::optional<std::string> readFile(const fs::path& path, std::size_t maxBytes = 64u << 20,
                                    std::error_code* error = nullptr);

// Tests: an I/O failure on one path, as a failing disk gives it. Read: readFile fails with EIO. Write:
// writeFileAtomically's temporary file takes no bytes (ENOSPC). Rename: its temporary file is written
// whole but cannot take the path's place. None lifts the failure of that path.
enum class FileFault { None, Read, Write, Rename };
void setFileFaultForTesting(const fs::path& path, FileFault fault);

// Whole-file writers leave "." + name + "." + digits + ".tmp" behind when killed in the middle.
bool isTemporaryFileName(std::string_view name);
// Removes such files older than `olderThanSeconds` from `dir` and up to `depth` levels below; gives how
// many went.
std::size_t sweepStaleTemporaryFiles(const fs::path& dir, double olderThanSeconds, int depth = 0);
// At a program's start: the stale ones of the app-group, defaults and keychain folders (older than a
// minute, so that a writer of another program still at work keeps its file).
std::size_t sweepOwnStaleTemporaryFiles();

// Puts /dev/null on any of descriptors 0-2 that is closed. Runs by itself when the platform library
// loads; a closed standard input then reads as an empty one.
void keepStandardDescriptorsOpen();

// A name safe to use as one path component (no separators, not "." or "..", no NUL).
bool isPlainFileName(std::string_view name);

}  // namespace platform
