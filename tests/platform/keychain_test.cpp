/*
 * Exercises the file-backed keychain through add, copyMatching, update, remove and replace, each
 * of which answers with a kc::Status. The fixture supplies a home folder and fake clock, and items
 * live as files in home/keychain, which the helpers list and stat. The tests cover the status each
 * call returns in each order, the items' permission bits and file names, which query attributes
 * tell items apart, and an empty service acting as a wildcard. They also cover damaged or
 * unreadable items and replacements that fail part way, with failures injected through
 * ScopedFileFault and setRefuseWritesForTesting.
 */
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "platform/security/keychain.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;
namespace kc = platform::keychain;

namespace {

class Keychain : public testing_support::HomeAndClockTest {
 protected:
  // The query shared by most tests. Its itemClass keeps the kc::Query default, which must be
  // non-empty, because the last test shows an empty class gives Param.
  static kc::Query credential() {
    kc::Query q;
    q.account = "th.widget.auth";
    q.accessGroup = "Z7W3Q9K2R5.com.tallyhop";
    return q;
  }
  static Bytes bytes(const std::string& s) { return json::toBytes(s); }
  // Only the permission bits are kept. If stat fails, the zero-initialised struct makes this
  // return 0, so a missing path fails the mode checks instead of passing them.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  fs::path folder() const { return home.path() / "home" / "keychain"; }
  // Lists every entry in the keychain folder, including temporaries, which is how the tests prove
  // nothing extra is left behind. directory_iterator throws if the folder does not exist yet.
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path());
    return out;
  }
};

TEST_F(Keychain, AddFindDuplicateUpdateDelete) {
  Bytes out;
  // Nothing has been stored yet, so reading, updating and removing all report ItemNotFound rather
  // than an error.
  EXPECT_EQ(kc::copyMatching(credential(), &out), kc::ItemNotFound);
  EXPECT_EQ(kc::update(credential(), bytes("x")), kc::ItemNotFound);
  EXPECT_EQ(kc::remove(credential()), kc::ItemNotFound);

  EXPECT_EQ(kc::add(credential(), bytes(R"({"token":"a"})")), kc::Success);
  // A second add does not overwrite: the stored value stays {"token":"a"}, as the next lookup
  // checks.
  EXPECT_EQ(kc::add(credential(), bytes(R"({"token":"b"})")), kc::DuplicateItem);
  ASSERT_EQ(kc::copyMatching(credential(), &out), kc::Success);
  EXPECT_EQ(json::toString(out), R"({"token":"a"})");

  // The new value holds a NUL and a 0xff byte, so the check proves the value is stored as raw
  // bytes and is not cut at the first zero.
  EXPECT_EQ(kc::update(credential(), bytes(std::string("\0\xff", 2))), kc::Success);
  ASSERT_EQ(kc::copyMatching(credential(), &out), kc::Success);
  EXPECT_EQ(out, (Bytes{0x00, 0xff}));

  EXPECT_EQ(kc::remove(credential()), kc::Success);
  EXPECT_EQ(kc::copyMatching(credential(), &out), kc::ItemNotFound);
  EXPECT_EQ(kc::add(credential(), bytes("again")), kc::Success);
  // A null output pointer still gets Success, so copyMatching can be used just to ask whether the
  // item exists.
  EXPECT_EQ(kc::copyMatching(credential(), nullptr), kc::Success);
}

TEST_F(Keychain, ItemsAreOwnerOnlyFilesWithNamesThatGiveNothingAway) {
  kc::Query q = credential();
  // Path-like account and service values must not steer where the file is written; the checks
  // below look for a stray file outside the folder.
  q.account = "../../escape";
  q.service = "/etc/passwd";
  ASSERT_EQ(kc::add(q, bytes("secret")), kc::Success);
  // The folder is 0700 and the item 0600, so only the owner can list or read items.
  EXPECT_EQ(mode(folder()), 0700u);
  auto all = files();
  ASSERT_EQ(all.size(), 1u);  // no temporary file left behind
  EXPECT_EQ(mode(all[0]), 0600u);
  EXPECT_EQ(all[0].parent_path(), folder());
  EXPECT_EQ(all[0].filename().string().find("escape"), std::string::npos);
  // An update rewrites the file, and the new file must still be 0600.
  ASSERT_EQ(kc::update(q, bytes("secret2")), kc::Success);
  EXPECT_EQ(mode(files().at(0)), 0600u);
  EXPECT_FALSE(fs::exists(home.path() / "escape"));
}

// Access group, account and item class each belong to an item's identity. Changing any one of them
// finds nothing, removes nothing and may add a separate item alongside the first.
TEST_F(Keychain, DifferentAttributesAreDifferentItems) {
  kc::Query a = credential();
  kc::Query otherGroup = credential();
  otherGroup.accessGroup = "OTHERTEAM.com.tallyhop";
  kc::Query otherAccount = credential();
  otherAccount.account = "th.other";
  kc::Query otherClass = credential();
  otherClass.itemClass = "keys";
  ASSERT_EQ(kc::add(a, bytes("A")), kc::Success);
  for (const auto& q : {otherGroup, otherAccount, otherClass}) {
    Bytes out;
    EXPECT_EQ(kc::copyMatching(q, &out), kc::ItemNotFound);
    EXPECT_EQ(kc::remove(q), kc::ItemNotFound);
    EXPECT_EQ(kc::add(q, bytes("B")), kc::Success);
  }
  Bytes out;
  ASSERT_EQ(kc::copyMatching(a, &out), kc::Success);
  EXPECT_EQ(json::toString(out), "A");
  ASSERT_EQ(kc::copyMatching(otherGroup, &out), kc::Success);
  EXPECT_EQ(json::toString(out), "B");
}

// A query with an empty service matches an item stored under "svc", both for lookup and for
// remove. A query naming a different service does not match it.
TEST_F(Keychain, EmptyServiceMatchesAnyServiceButANamedOneOnlyItself) {
  kc::Query named = credential();
  named.service = "svc";
  ASSERT_EQ(kc::add(named, bytes("S")), kc::Success);
  Bytes out;
  ASSERT_EQ(kc::copyMatching(credential(), &out), kc::Success);
  EXPECT_EQ(json::toString(out), "S");
  kc::Query otherService = credential();
  otherService.service = "else";
  EXPECT_EQ(kc::copyMatching(otherService, &out), kc::ItemNotFound);
  EXPECT_EQ(kc::remove(credential()), kc::Success);
  EXPECT_EQ(kc::copyMatching(named, &out), kc::ItemNotFound);
}

// After its file is overwritten with junk, the item cannot be read (ItemNotFound), yet it still
// blocks add with DuplicateItem. Only remove frees the slot for a new add.
TEST_F(Keychain, DamagedItemCanStillBeDeletedAndReplaced) {
  ASSERT_EQ(kc::add(credential(), bytes("ok")), kc::Success);
  testing_support::writeText(files().at(0), "not an item");
  Bytes out;
  EXPECT_EQ(kc::copyMatching(credential(), &out), kc::ItemNotFound);
  EXPECT_EQ(kc::add(credential(), bytes("new")), kc::DuplicateItem);
  EXPECT_EQ(kc::remove(credential()), kc::Success);
  EXPECT_EQ(kc::add(credential(), bytes("new")), kc::Success);
  ASSERT_EQ(kc::copyMatching(credential(), &out), kc::Success);
  EXPECT_EQ(json::toString(out), "new");
}

// With a service named, a lookup tells a damaged item (bytes read, no item) from one it cannot read now;
// neither read touches the file.
TEST_F(Keychain, NamedItemsTellDamagedFromUnreadable) {
  kc::Query q = credential();
  q.service = "73";
  Bytes out;
  EXPECT_EQ(kc::copyMatching(q, &out), kc::ItemNotFound);
  kc::Query other = q;
  other.account = "another";
  ASSERT_EQ(kc::add(other, bytes("O")), kc::Success);
  // Saved so that a valid item of another account can later be planted under q's path. The
  // expected Decode there shows a stored item carries its own identity, not just the value.
  const std::string itemOfOther = testing_support::readText(*kc::itemPath(other));
  ASSERT_EQ(kc::add(q, bytes("ok")), kc::Success);
  const fs::path path = *kc::itemPath(q);
  const std::string good = testing_support::readText(path);

  struct Case {
    const char* name;
    std::function<void()> make;
    kc::Status status;
  };
  // Kept in an optional so that reset() at the end of each case lifts an injected read fault
  // before the file is restored.
  std::optional<testing_support::ScopedFileFault> fault;
  // The last case writes (1u << 20) + 1 = 1048577 spaces, one byte over 1 MiB, to check that an
  // oversized file is rejected as Decode and not read as an item.
  const Case cases[] = {
      {"a read error", [&] { fault.emplace(path, FileFault::Read); }, kc::IOError},
      {"a folder in its place", [&] { fs::remove(path); fs::create_directory(path); }, kc::IOError},
      {"bytes that are no item", [&] { testing_support::writeText(path, "not an item"); }, kc::Decode},
      {"another item's bytes", [&] { testing_support::writeText(path, itemOfOther); }, kc::Decode},
      {"more than an item can be", [&] { testing_support::writeText(path, std::string((1u << 20) + 1, ' ')); },
       kc::Decode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // In the folder case there is no regular file, so both before and after compare as "". This
    // proves neither lookup nor add created or changed anything.
    const std::string before = fs::is_regular_file(path) ? testing_support::readText(path) : "";
    EXPECT_EQ(kc::copyMatching(q, &out), c.status);
    EXPECT_EQ(kc::add(q, bytes("new")), kc::DuplicateItem);
    EXPECT_EQ(fs::is_regular_file(path) ? testing_support::readText(path) : "", before);
    fault.reset();
    // remove_all, not remove, because one case left a folder at the path.
    fs::remove_all(path);
    testing_support::writeText(path, good);
    ASSERT_EQ(kc::copyMatching(q, &out), kc::Success);
    EXPECT_EQ(json::toString(out), "ok");
  }
}

// A replacement that fails at any step leaves the old file as it was, and no other file behind.
TEST_F(Keychain, AFailedReplacementLeavesTheOldFile) {
  kc::Query q = credential();
  q.service = "73";
  const fs::path path = *kc::itemPath(q);
  // The item starts as undecodable bytes, so replace is expected to overwrite a damaged item, not
  // refuse it.
  testing_support::writeText(path, "damaged");
  struct Case {
    const char* step;
    std::optional<FileFault> fault;  // none: the keychain refuses writes
  };
  // One failure at each step of writing (the write, the rename into place) plus a keychain that
  // refuses all writes.
  const Case cases[] = {{"writing the new item", FileFault::Write},
                        {"putting it in place", FileFault::Rename},
                        {"a keychain that refuses writes", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    std::optional<testing_support::ScopedFileFault> fault;
    if (c.fault)
      fault.emplace(path, *c.fault);
    else
      kc::setRefuseWritesForTesting(true);
    EXPECT_EQ(kc::replace(q, bytes("new")), kc::IOError);
    // Cleared right after the call in every case, so the refusal cannot leak into the later cases
    // or the final replace.
    kc::setRefuseWritesForTesting(false);
    EXPECT_EQ(testing_support::readText(path), "damaged");
    // Exactly one file remains, the item's own path, so a failed replace leaves no temporary file.
    EXPECT_EQ(files(), std::vector<fs::path>{path});
  }
  ASSERT_EQ(kc::replace(q, bytes("new")), kc::Success);
  Bytes out;
  ASSERT_EQ(kc::copyMatching(q, &out), kc::Success);
  EXPECT_EQ(json::toString(out), "new");
  EXPECT_EQ(mode(path), 0600u);
  EXPECT_EQ(files(), std::vector<fs::path>{path});
}

// With itemClass cleared, both add and copyMatching return Param; copyMatching does so even with a
// null output.
TEST_F(Keychain, QueryWithoutAClassIsAParameterError) {
  kc::Query q = credential();
  q.itemClass.clear();
  EXPECT_EQ(kc::add(q, bytes("x")), kc::Param);
  EXPECT_EQ(kc::copyMatching(q, nullptr), kc::Param);
}

}  // namespace
