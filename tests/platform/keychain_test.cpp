#include <sys/stat.h>

#include "platform/security/keychain.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;
namespace kc = platform::keychain;

namespace {

class Keychain : public testing_support::HomeAndClockTest {
 protected:
  static kc::Query credential() {
    kc::Query q;
    q.account = "th.widget.auth";
    q.accessGroup = "Z7W3Q9K2R5.com.tallyhop";
    return q;
  }
  static Bytes bytes(const std::string& s) { return json::toBytes(s); }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  fs::path folder() const { return home.path() / "home" / "keychain"; }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path());
    return out;
  }
};

TEST_F(Keychain, AddFindDuplicateUpdateDelete) {
  Bytes out;
  EXPECT_EQ(kc::copyMatching(credential(), &out), kc::ItemNotFound);
  EXPECT_EQ(kc::update(credential(), bytes("x")), kc::ItemNotFound);
  EXPECT_EQ(kc::remove(credential()), kc::ItemNotFound);

  EXPECT_EQ(kc::add(credential(), bytes(R"({"token":"a"})")), kc::Success);
  EXPECT_EQ(kc::add(credential(), bytes(R"({"token":"b"})")), kc::DuplicateItem);
  ASSERT_EQ(kc::copyMatching(credential(), &out), kc::Success);
  EXPECT_EQ(json::toString(out), R"({"token":"a"})");

  EXPECT_EQ(kc::update(credential(), bytes(std::string("\0\xff", 2))), kc::Success);
  ASSERT_EQ(kc::copyMatching(credential(), &out), kc::Success);
  EXPECT_EQ(out, (Bytes{0x00, 0xff}));

  EXPECT_EQ(kc::remove(credential()), kc::Success);
  EXPECT_EQ(kc::copyMatching(credential(), &out), kc::ItemNotFound);
  EXPECT_EQ(kc::add(credential(), bytes("again")), kc::Success);
  EXPECT_EQ(kc::copyMatching(credential(), nullptr), kc::Success);
}

TEST_F(Keychain, ItemsAreOwnerOnlyFilesWithNamesThatGiveNothingAway) {
  kc::Query q = credential();
  q.account = "../../escape";
  q.service = "/etc/passwd";
  ASSERT_EQ(kc::add(q, bytes("secret")), kc::Success);
  EXPECT_EQ(mode(folder()), 0700u);
  auto all = files();
  ASSERT_EQ(all.size(), 1u);  // no temporary file left behind
  EXPECT_EQ(mode(all[0]), 0600u);
  EXPECT_EQ(all[0].parent_path(), folder());
  EXPECT_EQ(all[0].filename().string().find("escape"), std::string::npos);
  ASSERT_EQ(kc::update(q, bytes("secret2")), kc::Success);
  EXPECT_EQ(mode(files().at(0)), 0600u);
  EXPECT_FALSE(fs::exists(home.path() / "escape"));
}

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

TEST_F(Keychain, QueryWithoutAClassIsAParameterError) {
  kc::Query q = credential();
  q.itemClass.clear();
  EXPECT_EQ(kc::add(q, bytes("x")), kc::Param);
  EXPECT_EQ(kc::copyMatching(q, nullptr), kc::Param);
}

}  // namespace
