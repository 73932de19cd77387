#include "platform/security/keychain.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <vector>

#include "platform/foundation/files.hpp"

namespace platform::keychain {

namespace {

// Serialises this process's writers; other processes are kept apart by atomic renames and link().
std::mutex gMutex;

constexpr std::size_t kMaxItemBytes = 1u << 20;

std::atomic<bool> gRefuseWrites{false};

std::optional<fs::path> folder() {
  fs::path dir = homeFolder() / "keychain";
  if (!makePrivateFolder(dir)) return std::nullopt;
  ::chmod(dir.c_str(), 0700);  // owner-only even when someone loosened it
  return dir;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::optional<Bytes> unhex(const std::string& s) {
  if (s.size() % 2) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Bytes out;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int hi = val(s[i]), lo = val(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

Json attributes(const Query& q) { return Json::array({q.itemClass, q.service, q.account, q.accessGroup}); }

// The file of an item is named by a hash of its attributes, so no attribute can steer the path.
std::string fileNameFor(const Query& q) {
  std::string key = json::dump(attributes(q));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(key.data(), key.size(), md, &len, EVP_sha256(), nullptr);
  return hex(md, len) + ".item";
}

struct Item {
  fs::path path;
  Json attrs;
  Bytes data;
};

enum class Read { Found, Missing, Damaged, Unreadable };

// An item file whose bytes were read but are no item is damaged; one that could not be read (an I/O
// error, a refused open, something else in its place) is only unreadable now.
Read readItem(const fs::path& path, Item* out) {
  std::error_code ec;
  auto text = readFile(path, kMaxItemBytes, &ec);
  if (!text) {
    if (ec == std::errc::no_such_file_or_directory) return Read::Missing;
    return ec == std::errc::file_too_large ? Read::Damaged : Read::Unreadable;
  }
  auto j = json::parse(*text);
  if (!j || !j->is_object()) return Read::Damaged;
  const Json* attrs = json::array(*j, "attributes");
  auto dataHex = json::text(*j, "data");
  if (!attrs || attrs->size() != 4 || !dataHex) return Read::Damaged;
  for (const auto& a : *attrs)
    if (!a.is_string()) return Read::Damaged;
  auto data = unhex(*dataHex);
  if (!data) return Read::Damaged;
  *out = Item{path, *attrs, std::move(*data)};
  return Read::Found;
}

std::string encode(const Query& q, const Bytes& data) {
  return json::dump(Json{{"attributes", attributes(q)}, {"data", hex(data.data(), data.size())}});
}

bool matches(const Json& attrs, const Query& q) {
  return attrs[0] == q.itemClass && (q.service.empty() || attrs[1] == q.service) && attrs[2] == q.account &&
         attrs[3] == q.accessGroup;
}

// Items that answer `q`: the one file named by its attributes, or, with no service given, every item of
// that class, account and group, in a stable order.
Status findAll(const fs::path& dir, const Query& q, std::vector<Item>* out) {
  if (!q.service.empty()) {
    Item item;
    switch (readItem(dir / fileNameFor(q), &item)) {
      case Read::Missing: return Success;
      case Read::Unreadable: return IOError;
      case Read::Damaged: return Decode;
      case Read::Found: break;
    }
    // The file named by these attributes holds another item's: damaged too.
    if (!matches(item.attrs, q)) return Decode;
    out->push_back(std::move(item));
    return Success;
  }
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".item" && p.filename().string()[0] != '.') files.push_back(p);
  }
  if (ec) return IOError;
  std::sort(files.begin(), files.end());
  for (const auto& p : files)
    if (Item item; readItem(p, &item) == Read::Found && matches(item.attrs, q)) out->push_back(std::move(item));
  return Success;
}

bool validQuery(const Query& q) { return !q.itemClass.empty(); }

// Writes a new file that appears whole under `path`, or not at all when one is already there.
Status createExclusively(const fs::path& dir, const fs::path& path, const std::string& bytes) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = dir / (".new." + std::to_string(rng() & 0xffffffffffULL) + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return IOError;
  }
  if (fd < 0) return IOError;
  bool ok = true;
  std::size_t off = 0;
  while (ok && off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      off += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  Status status = Success;
  if (!ok)
    status = IOError;
  else if (::link(tmp.c_str(), path.c_str()) != 0)
    status = errno == EEXIST ? DuplicateItem : IOError;
  ::unlink(tmp.c_str());
  if (status == Success) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return status;
}

Query queryOf(const Json& attrs) {
  Query q;
  q.itemClass = attrs[0].get<std::string>();
  q.service = attrs[1].get<std::string>();
  q.account = attrs[2].get<std::string>();
  q.accessGroup = attrs[3].get<std::string>();
  return q;
}

}  // namespace

Status copyMatching(const Query& query, Bytes* dataOut) {
  if (!validQuery(query)) return Param;
  std::lock_guard lock(gMutex);
  auto dir = folder();
  if (!dir) return IOError;
  std::vector<Item> found;
  if (Status s = findAll(*dir, query, &found); s != Success) return s;
  if (found.empty()) return ItemNotFound;
  if (dataOut) *dataOut = std::move(found.front().data);
  return Success;
}

void setRefuseWritesForTesting(bool on) { gRefuseWrites = on; }

Status add(const Query& query, const Bytes& data) {
  if (!validQuery(query)) return Param;
  if (gRefuseWrites) return IOError;
  std::lock_guard lock(gMutex);
  auto dir = folder();
  if (!dir) return IOError;
  return createExclusively(*dir, *dir / fileNameFor(query), encode(query, data));
}

Status update(const Query& query, const Bytes& data) {
  if (!validQuery(query)) return Param;
  std::lock_guard lock(gMutex);
  auto dir = folder();
  if (!dir) return IOError;
  std::vector<Item> found;
  if (Status s = findAll(*dir, query, &found); s != Success) return s;
  if (found.empty()) return ItemNotFound;
  if (gRefuseWrites) return IOError;
  for (const auto& item : found)
    if (!writeFileAtomically(item.path, encode(queryOf(item.attrs), data), 0600)) return IOError;
  return Success;
}

Status replace(const Query& query, const Bytes& data) {
  if (!validQuery(query)) return Param;
  if (gRefuseWrites) return IOError;
  std::lock_guard lock(gMutex);
  auto dir = folder();
  if (!dir) return IOError;
  return writeFileAtomically(*dir / fileNameFor(query), encode(query, data), 0600) ? Success : IOError;
}

std::optional<fs::path> itemPath(const Query& query) {
  auto dir = folder();
  if (!dir) return std::nullopt;
  return *dir / fileNameFor(query);
}

Status remove(const Query& query) {
  if (!validQuery(query)) return Param;
  std::lock_guard lock(gMutex);
  auto dir = folder();
  if (!dir) return IOError;
  bool removed = false;
  // The file named by these very attributes goes even when its content is damaged, so that a writer
  // can always start over.
  fs::path own = *dir / fileNameFor(query);
  if (::unlink(own.c_str()) == 0)
    removed = true;
  else if (errno != ENOENT)
    return IOError;
  if (query.service.empty()) {
    std::vector<Item> found;
    if (Status s = findAll(*dir, query, &found); s != Success) return s;
    for (const auto& item : found) {
      if (::unlink(item.path.c_str()) == 0)
        removed = true;
      else if (errno != ENOENT)
        return IOError;
    }
  }
  return removed ? Success : ItemNotFound;
}

}  // namespace platform::keychain
