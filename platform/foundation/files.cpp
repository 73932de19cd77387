/*
 * Provides the file-system helpers the platform builds on: locating and creating the program's
 * home folder, making owner-only folders, writing a whole file through a temporary file and
 * rename, bounded reads that refuse anything but a regular file, and deleting temporary files left
 * behind by interrupted writes. The home folder comes from setHomeOverride, otherwise from the
 * environment, and is created on each call. Tests can inject read, write or rename failures for a
 * path through setFileFaultForTesting, which writeFileAtomically and readFile check through
 * faultAt. A load-time constructor makes sure descriptors 0 to 2 are open.
 */
#include "platform/foundation/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>

namespace platform {

namespace {
std::mutex gHomeMutex;
fs::path gHomeOverride;

// Example: with neither TALLYHOP_HOME nor XDG_DATA_HOME set and HOME=/home/u, the result is
// /home/u/.local/share/tallyhop; with no HOME at all, /tmp is used in its place.
fs::path homeFromEnvironment() {
  if (const char* h = std::getenv("TALLYHOP_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "tallyhop";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local/share/tallyhop";
}

// Injected failures by path, for tests; one flag keeps the check off the normal path's locks.
std::mutex gFaultMutex;
// Keys are lexically normalized, so "a/./b" and "a/b" name the same entry.
std::map<fs::path, FileFault> gFaults;
std::atomic<bool> gAnyFault{false};

FileFault faultAt(const fs::path& path) {
  // The relaxed atomic load only decides whether taking the lock is needed at all; with no faults
  // set, the lock is never taken.
  if (!gAnyFault.load(std::memory_order_relaxed)) return FileFault::None;
  std::lock_guard lock(gFaultMutex);
  auto it = gFaults.find(path.lexically_normal());
  return it == gFaults.end() ? FileFault::None : it->second;
}
}  // namespace

void setFileFaultForTesting(const fs::path& path, FileFault fault) {
  std::lock_guard lock(gFaultMutex);
  if (fault == FileFault::None)
    gFaults.erase(path.lexically_normal());
  else
    gFaults[path.lexically_normal()] = fault;
  // The flag is recomputed under the lock, so removing the last fault turns the check back off.
  gAnyFault = !gFaults.empty();
}

void setHomeOverride(const fs::path& path) {
  std::lock_guard lock(gHomeMutex);
  gHomeOverride = path;
}

fs::path homeFolder() {
  fs::path home;
  {
    std::lock_guard lock(gHomeMutex);
    home = gHomeOverride.empty() ? homeFromEnvironment() : gHomeOverride;
  }
  // The result of creating the folder is ignored, so the returned path may not exist.
  makePrivateFolder(home);
  return home;
}

bool makePrivateFolder(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Missing parents are created first by recursion; the recursion stops at a relative path's first
  // component, whose parent is empty, and at "/", which is its own parent.
  if (dir.has_parent_path() && dir.parent_path() != dir && !makePrivateFolder(dir.parent_path())) return false;
  // EEXIST is tolerated because another process may create the folder at the same moment; the
  // is_directory check below still rejects a non-folder in its place. Mode 0700 is reduced further
  // by the umask, and folders that already exist keep their permissions.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(dir, ec);
}

std::optional<fs::path> temporaryFolder() {
  fs::path dir = homeFolder() / "tmp";
  if (!makePrivateFolder(dir)) return std::nullopt;
  struct stat st{};
  // lstat rejects a symlink placed at tmp, and a folder owned by anyone but the effective user is
  // refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  // 07777 also covers the setuid, setgid and sticky bits, so any mode except exactly 0700 is
  // reset.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  return dir;
}

// Example: "a/b", "." and ".." are refused; "..." and "a b" are accepted.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

std::optional<fs::path> containerForGroup(std::string_view groupId) {
  if (!isPlainFileName(groupId)) return std::nullopt;
  fs::path dir = homeFolder() / "group" / std::string(groupId);
  if (!makePrivateFolder(dir)) return std::nullopt;
  return dir;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes, unsigned mode) {
  // The temporary file goes in the target's own folder, so the rename stays on one file system and
  // is atomic.
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp;
  int fd = -1;
  // The temporary name must fit the 255 bytes a file name may have where the target's just fits: a long
  // target name is cut (at a character's start) in the temporary one.
  std::string stem = path.filename().string();
  // The digits are at most rng() & 0xffffffffff = 1,099,511,627,775, which is 13 digits, so the
  // fixed parts take 19 bytes and the stem keeps at most 236.
  constexpr std::size_t kLongestName = 255, kAround = 1 + 1 + 13 + 4;  // "." name "." digits ".tmp"
  if (stem.size() > kLongestName - kAround) {
    std::size_t cut = kLongestName - kAround;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  // O_EXCL never reuses an existing file; a name clash (EEXIST) tries another random name, up to 8
  // times, while any other open error fails at once.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = dir / ("." + stem + "." + std::to_string(rng() & 0xffffffffffULL) + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  const FileFault fault = faultAt(path);
  bool ok = fault != FileFault::Write;
  std::size_t off = 0;
  while (ok && off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<std::size_t>(n);
  }
  // The open mode was reduced by the umask; fchmod applies the requested mode exactly.
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  // fsync before rename, so after a crash the target name never refers to data that was not
  // written.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  // An injected Rename fault leaves the old target untouched and removes the temporary file, as a
  // real failure does.
  if (ok && (fault == FileFault::Rename || ::rename(tmp.c_str(), path.c_str()) != 0)) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; a failure here is ignored because the new
  // contents are already in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> readFile(const fs::path& path, std::size_t maxBytes, std::error_code* error) {
  std::error_code ignored;
  std::error_code& ec = error ? *error : ignored;
  ec.clear();
  auto failed = [&](int fd, int err) -> std::optional<std::string> {
    if (fd >= 0) ::close(fd);
    ec.assign(err, std::generic_category());
    return std::nullopt;
  };
  // Not blocking, so that a named pipe or a device put in the file's place cannot hang the program
  // before it is seen not to be a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return failed(-1, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(fd, errno);
  // A folder reports EISDIR; a pipe, socket or device reports EINVAL.
  if (!S_ISREG(st.st_mode)) return failed(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return failed(fd, EFBIG);
  if (faultAt(path) == FileFault::Read) return failed(fd, EIO);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(fd, errno);
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The limit is checked again while reading, because the file can grow after fstat.
    if (out.size() > maxBytes) return failed(fd, EFBIG);
  }
  ::close(fd);
  return out;
}

bool isTemporaryFileName(std::string_view name) {
  // "." + name + "." + digits + ".tmp", as writeFileAtomically and the keychain make them.
  constexpr std::string_view kSuffix = ".tmp";
  // Example: ".prefs.json.123.tmp" has stem "prefs.json.123"; its last dot is followed by "123",
  // all digits, so it matches.
  if (name.size() < 7 || name[0] != '.' || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view stem = name.substr(1, name.size() - 1 - kSuffix.size());
  std::size_t dot = stem.rfind('.');
  // The stem needs a nonempty name before its last dot and at least one digit after it: "..1.tmp"
  // and ".a..tmp" fail.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == stem.size()) return false;
  for (char c : stem.substr(dot + 1))
    if (c < '0' || c > '9') return false;
  return true;
}

std::size_t sweepStaleTemporaryFiles(const fs::path& dir, double olderThanSeconds, int depth) {
  std::size_t removed = 0;
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  // An unreadable or missing folder ends the loop at once, so it adds nothing to the count.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    // symlink_status does not follow links, so a link to a folder is neither descended into nor
    // deleted.
    auto status = it->symlink_status(e);
    if (e) continue;
    if (fs::is_directory(status)) {
      if (depth > 0) removed += sweepStaleTemporaryFiles(it->path(), olderThanSeconds, depth - 1);
      continue;
    }
    if (!fs::is_regular_file(status) || !isTemporaryFileName(it->path().filename().string())) continue;
    auto written = fs::last_write_time(it->path(), e);
    // Files newer than the threshold are left alone, so a temporary file that another writer is
    // still filling is not removed.
    if (e || std::chrono::duration<double>(now - written).count() < olderThanSeconds) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::size_t sweepOwnStaleTemporaryFiles() {
  fs::path home = homeFolder();
  std::size_t removed = 0;
  // Covers only the subtrees where this platform writes through temporary files, removing files
  // older than 60 seconds down to three folder levels below each.
  for (const char* sub : {"group", "defaults", "keychain"}) removed += sweepStaleTemporaryFiles(home / sub, 60, 3);
  return removed;
}

void keepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Skips descriptors that are open, and also any where fcntl fails with an error other than
    // EBADF.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: every lower one is open by now.
    int opened = ::open("/dev/null", O_RDWR);
    // If /dev/null landed on some other descriptor, it is closed again rather than leaked.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

namespace {
// Before anything else of a program that links the platform makes a descriptor, so that none of its
// own (an eventfd, a file) becomes standard input or output.
[[gnu::constructor(101)]] void standardDescriptorsAtLoad() { keepStandardDescriptorsOpen(); }
}  // namespace

}  // namespace platform
