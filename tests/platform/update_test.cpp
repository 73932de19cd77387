// The software-update framework: version comparison, the feed reader, keyed archives, and the updater
// against a real loopback feed server with real Ed25519 signatures.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/update/binary_plist.hpp"
#include "platform/update/feed.hpp"
#include "platform/update/keyed_archive.hpp"
#include "platform/update/notifications.hpp"
#include "platform/update/updater.hpp"
#include "platform/update/version_comparator.hpp"
#include "tests/support/test_support.hpp"
#include "tests/update/feed_server.hpp"

using namespace platform;
using namespace platform::update;
using testing_support::TempDir;
using update_testing::Item;

namespace {

TEST(VersionComparator, DigitRunsAsNumbersOtherRunsAsText) {
  struct Case {
    const char* a;
    const char* b;
    ComparisonResult expected;
  } cases[] = {
      {"1.10", "1.9", ComparisonResult::Descending},
      {"2.0b1", "2.0", ComparisonResult::Ascending},
      {"2.0", "2.0b1", ComparisonResult::Descending},
      {"1.0.1", "1.0", ComparisonResult::Descending},
      {"1.0", "1.0", ComparisonResult::Same},
      {"1.02", "1.2", ComparisonResult::Same},
      {"2.0b2", "2.0b10", ComparisonResult::Ascending},
      {"2.0b1", "2.0rc1", ComparisonResult::Ascending},
      {"1.0a", "1.0.1", ComparisonResult::Ascending},
      {"202612161200", "202601010000", ComparisonResult::Descending},
      // Longer than any integer type: still compared as numbers.
      {"123456789012345678901234567890", "99999999999999999999999999999", ComparisonResult::Descending},
      {"", "1", ComparisonResult::Ascending},
  };
  const auto& cmp = VersionComparator::standard();
  for (const auto& c : cases) EXPECT_EQ(cmp.compareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;

  // Long texts of many parts: decided by their last parts.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "1.";
  EXPECT_EQ(cmp.compareVersion(many + "1", many + "2"), ComparisonResult::Ascending);
  EXPECT_EQ(cmp.compareVersion(many + "1", many + "1"), ComparisonResult::Same);
  EXPECT_EQ(cmp.compareVersion(many + "1b", many + "1"), ComparisonResult::Ascending);
}

// ---- Feed

TEST(Feed, ReadsItemsWithTheirFields) {
  std::string xml = update_testing::feedXml({
      Item{.version = "202606010000", .notes = "<b>notes</b>\n**x", .minimumSystem = "11", .maximumSystem = "13",
           .url = "https://example.com/files/t.zip", .length = "42", .signature = "c2ln"},
      Item{.version = "202605010000", .deltaFrom = "202604010000", .url = "https://example.com/d.delta"},
      Item{.version = "", .notes = "no version: left out"},
  });
  auto feed = parseFeed(xml);
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->items.size(), 2u);
  const FeedItem& a = feed->items[0];
  EXPECT_EQ(a.version, "202606010000");
  EXPECT_EQ(a.title, "Tallyhop 202606010000");
  EXPECT_EQ(a.releaseNotes, "<b>notes</b>\n**x");
  EXPECT_EQ(a.minimumSystemVersion, "11");
  EXPECT_EQ(a.maximumSystemVersion, "13");
  EXPECT_FALSE(a.isDeltaUpdate());
  ASSERT_TRUE(a.enclosure);
  EXPECT_EQ(a.enclosure->url, "https://example.com/files/t.zip");
  EXPECT_EQ(a.enclosure->length, 42u);
  EXPECT_EQ(a.enclosure->edSignature, "c2ln");
  EXPECT_EQ(a.properties["description"], "<b>notes</b>\n**x");
  EXPECT_TRUE(feed->items[1].isDeltaUpdate());
  EXPECT_FALSE(feed->items[1].releaseNotes);
  EXPECT_FALSE(feed->items[1].enclosure->length);
}

TEST(Feed, RefusesWhatIsNotASafeFeed) {
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<rss><channel><item><update:version xmlns:update=\"https://tallyhop.com/xml/update\">&b;</update:version>"
      "</item></channel></rss>";
  std::string external =
      "<!-- a comment first --><!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss><channel/></rss>";
  std::string huge = update_testing::feedXml({Item{.version = "1", .notes = std::string(kMaxFeedBytes, 'x')}});
  std::string deep = "<rss><channel><item>" + std::string(3000, '<') + "</item></channel></rss>";
  for (const std::string& bad : {laughs, external, huge, deep, std::string("<plist/>"), std::string("<rss/>"),
                                 std::string("not xml"), std::string()})
    EXPECT_FALSE(parseFeed(bad)) << bad.substr(0, 60);
  // A length that is no number makes only its item unusable.
  auto feed = parseFeed(update_testing::feedXml(
      {Item{.version = "2", .url = "https://e/x", .length = "-5"}, Item{.version = "3", .url = "https://e/y", .length = "99999999999999999999999"},
       Item{.version = "4"}}));
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->items.size(), 1u);
  EXPECT_EQ(feed->items[0].version, "4");
  // Notes that merely mention a document type stay notes.
  auto html = parseFeed(update_testing::feedXml({Item{.version = "5", .notes = "<!DOCTYPE html><p>x</p>"}}));
  ASSERT_TRUE(html);
  EXPECT_EQ(html->items[0].releaseNotes, "<!DOCTYPE html><p>x</p>");
}

TEST(Feed, AnItemWithAnOverlongVersionTextIsLeftOut) {
  const std::string longest(kMaxVersionBytes, '7'), over(kMaxVersionBytes + 1, '7');
  std::string overDisplay =
      "<rss xmlns:update=\"https://tallyhop.com/xml/update\"><channel><item><update:version>3</update:version>"
      "<update:shortVersionString>" + over + "</update:shortVersionString></item></channel></rss>";
  struct Case {
    const char* name;
    std::string xml;
    std::size_t items;
  } cases[] = {
      {"version at the cap", update_testing::feedXml({Item{.version = longest}, Item{.version = "2"}}), 2},
      {"version", update_testing::feedXml({Item{.version = over}, Item{.version = "2"}}), 1},
      {"minimum system", update_testing::feedXml({Item{.version = "1", .minimumSystem = over}}), 0},
      {"maximum system", update_testing::feedXml({Item{.version = "1", .maximumSystem = over}}), 0},
      {"delta from", update_testing::feedXml({Item{.version = "1", .deltaFrom = over}}), 0},
      {"short version", overDisplay, 0},
  };
  for (const auto& c : cases) {
    auto feed = parseFeed(c.xml);
    ASSERT_TRUE(feed) << c.name;
    EXPECT_EQ(feed->items.size(), c.items) << c.name;
  }
}

TEST(Feed, SystemVersionBounds) {
  EXPECT_EQ(osReleaseVersion("NAME=\"Debian\"\nVERSION_ID=\"12\"\nID=debian\n"), "12");
  EXPECT_EQ(osReleaseVersion("VERSION_ID=24.04"), "24.04");
  EXPECT_FALSE(osReleaseVersion("NAME=Debian\nVERSION_CODENAME=trixie\n"));

  struct Case {
    std::optional<std::string> system, minimum, maximum;
    bool minOK, maxOK;
  } cases[] = {
      {"12", std::nullopt, std::nullopt, true, true},
      {"12", "11", "12", true, true},
      {"12", "12.1", "11.9", false, false},
      {"24.04", "24.4", "24.10", true, true},
      // Unknown system: only absent bounds are met.
      {std::nullopt, "1", std::nullopt, false, true},
      {std::nullopt, std::nullopt, "99", true, false},
  };
  for (const auto& c : cases) {
    setRunningSystemVersionForTesting(c.system);
    FeedItem item;
    item.minimumSystemVersion = c.minimum;
    item.maximumSystemVersion = c.maximum;
    EXPECT_EQ(item.minimumSystemVersionIsOK(), c.minOK) << c.system.value_or("?") << " " << c.minimum.value_or("-");
    EXPECT_EQ(item.maximumSystemVersionIsOK(), c.maxOK) << c.system.value_or("?") << " " << c.maximum.value_or("-");
  }
  resetRunningSystemVersionForTesting();
}

// ---- Keyed archives

FeedItem sampleItem() {
  FeedItem item;
  item.title = "Tallyhop 2";
  item.version = "202606010000";
  item.displayVersion = "2.0";
  item.releaseNotes = "notas\n**(202606010000)";
  item.minimumSystemVersion = "12";
  item.enclosure = Enclosure{"https://example.com/t.zip", 42, "application/zip", "c2ln"};
  item.properties = Json{{"description", *item.releaseNotes}, {"title", item.title}};
  return item;
}

TEST(KeyedArchive, FeedItemRoundTripsThroughABinaryArchive) {
  FeedItem item = sampleItem();
  auto data = item.archivedData();
  ASSERT_TRUE(data);
  ASSERT_GE(data->size(), 8u);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
  auto plist = propertyListWithData(*data);
  ASSERT_TRUE(plist);
  EXPECT_EQ((*plist)["$archiver"], "NSKeyedArchiver");
  EXPECT_EQ((*plist)["$version"], 100000);
  EXPECT_EQ((*plist)["$objects"][0], "$null");
  EXPECT_TRUE(uidValue((*plist)["$top"]["root"]));
  // Equal texts are separate objects: the notes are there twice (field and properties).
  int notes = 0;
  for (const auto& o : (*plist)["$objects"]) notes += o == *item.releaseNotes;
  EXPECT_EQ(notes, 2);

  auto back = FeedItem::unarchive(*data);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, item);
}

TEST(KeyedArchive, UnarchivingIsSecureAndBounded) {
  auto data = sampleItem().archivedData();
  ASSERT_TRUE(data);
  // Another root class.
  EXPECT_FALSE(unarchivedObjectOfClass("SomethingElse", *data));
  auto other = archivedDataWithRootObject("SomethingElse", Json{{"version", "1"}});
  ASSERT_TRUE(other);
  EXPECT_FALSE(FeedItem::unarchive(*other));
  // A field of the wrong type.
  auto mistyped = archivedDataWithRootObject(FeedItem::kClassName, Json{{"version", "1"}, {"releaseNotes", 5}});
  ASSERT_TRUE(mistyped);
  EXPECT_FALSE(FeedItem::unarchive(*mistyped));

  // A nested object of a class secure decoding does not allow, a reference out of range, and a list that
  // holds itself.
  auto tampered = [&](const std::function<void(Json&)>& change) {
    auto plist = propertyListWithData(*data);
    change(*plist);
    return *dataWithPropertyList(*plist, PropertyListFormat::Binary);
  };
  auto rootIndex = [](const Json& p) { return *uidValue(p["$top"]["root"]); };
  Bytes evil = tampered([&](Json& p) {
    auto& objs = p["$objects"];
    objs.push_back(Json{{"$classname", "NSURL"}, {"$classes", {"NSURL", "NSObject"}}});
    objs.push_back(Json{{"$class", uid(objs.size() - 1)}, {"NS.objects", Json::array()}});
    objs[rootIndex(p)]["properties"] = uid(objs.size() - 1);
  });
  EXPECT_FALSE(FeedItem::unarchive(evil));
  Bytes outOfRange = tampered([&](Json& p) { p["$objects"][rootIndex(p)]["title"] = uid(100000); });
  EXPECT_FALSE(FeedItem::unarchive(outOfRange));
  Bytes loop = tampered([&](Json& p) {
    auto& objs = p["$objects"];
    objs.push_back(Json{{"$classname", "NSArray"}, {"$classes", {"NSArray", "NSObject"}}});
    std::size_t self = objs.size();
    objs.push_back(Json{{"$class", uid(self - 1)}, {"NS.objects", {uid(self), uid(self)}}});
    objs[rootIndex(p)]["properties"] = uid(self);
  });
  EXPECT_FALSE(FeedItem::unarchive(loop));
  EXPECT_FALSE(propertyListWithData(Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}));
  EXPECT_FALSE(dataWithPropertyList(Json{{"k", nullptr}}, PropertyListFormat::Binary));
}

// ---- Updater

// The updater's list of the enclosures it named, kept in its download folder.
const std::string kRecord = ".enclosures";

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Collector {
 public:
  Collector() {
    token_ = NotificationCenter::defaultCenter().addObserver(
        kUpdaterDidOfferUpdateNotification, {}, NotificationCenter::Delivery::PostingThread,
        [this](const Notification& n) { offers.push_back(n.userInfo); });
    checksToken_ = NotificationCenter::defaultCenter().addObserver(
        kUpdaterUserCheckNotification, {}, NotificationCenter::Delivery::PostingThread,
        [this](const Notification& n) { checks.push_back(n.userInfo); });
  }
  ~Collector() {
    NotificationCenter::defaultCenter().removeObserver(token_);
    NotificationCenter::defaultCenter().removeObserver(checksToken_);
  }
  std::vector<Json> offers;
  std::vector<Json> checks;  // the ends of user checks without an offer

 private:
  NotificationCenter::Token token_, checksToken_;
};

struct Delegates : UpdaterDelegate, StandardUserDriverDelegate {
  std::optional<FeedItem> choice;
  bool gentle = false;
  std::vector<std::pair<bool, UserUpdateState>> willHandle;
  std::optional<FeedItem> bestValidUpdateInFeed(const Feed&, Updater&) override { return choice; }
  bool supportsGentleScheduledUpdateReminders() const override { return gentle; }
  bool standardUserDriverShouldHandleShowingScheduledUpdate(const FeedItem&, bool) override { return false; }
  void standardUserDriverWillHandleShowingUpdate(bool handle, const FeedItem&, const UserUpdateState& s) override {
    willHandle.emplace_back(handle, s);
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRunningSystemVersionForTesting("12");
    Bundle::setMainBundleOverride(update_testing::writeApp(dir.path(), server.feedURL(), key.publicKeyBase64(),
                                                           "202601010000"));
  }
  void TearDown() override {
    Bundle::setMainBundleOverride({});
    resetRunningSystemVersionForTesting();
    setDownloadFloorForTesting(kDownloadFloorBytesPerSecond, kDownloadFloorWindow);
    RunLoop::main().discardPending();
  }
  std::unique_ptr<StandardUpdaterController> controller() {
    auto c = std::make_unique<StandardUpdaterController>(false, delegates, delegates);
    c->updater().setAutomaticallyDownloadsUpdates(true);
    EXPECT_TRUE(c->startUpdater());
    return c;
  }
  // Serves a signed enclosure and a feed offering it.
  void serve(const std::string& bytes, const std::string& signedBytes, std::optional<std::string> length = {}) {
    server.setFile("Tallyhop-2.zip", bytes);
    server.setFeed(update_testing::feedXml(
        {Item{.version = "202606010000", .notes = "novidades", .url = server.fileURL("Tallyhop-2.zip"),
              .length = length.value_or(std::to_string(bytes.size())), .signature = key.sign(signedBytes)}}));
  }
  // A later update, Tallyhop-3.zip, signed.
  void serveThree(const std::string& bytes) {
    server.setFile("Tallyhop-3.zip", bytes);
    server.setFeed(update_testing::feedXml({Item{.version = "202609010000", .url = server.fileURL("Tallyhop-3.zip"),
                                                 .length = std::to_string(bytes.size()), .signature = key.sign(bytes)}}));
  }
  bool finished(Updater& u) {
    return RunLoop::main().runUntil([&] { return u.canCheckForUpdates(); }, 15);
  }
  fs::path folder() const { return home.path() / "home" / "caches" / "com.tallyhop.app" / "Updates"; }

  testing_support::ScopedHome home;
  TempDir dir;
  update_testing::FeedServer server;
  update_testing::SigningKey key;
  std::shared_ptr<Delegates> delegates = std::make_shared<Delegates>();
  Collector collected;
  LogCapture logs;
};

TEST_F(UpdaterTest, DownloadsAndChecksTheOfferedUpdate) {
  std::string payload(100000, 'p');
  serve(payload, payload);
  auto c = controller();
  std::vector<bool> changes;
  auto obs = c->updater().observeCanCheckForUpdates([&](bool v) { changes.push_back(v); });
  c->updater().checkForUpdatesInBackground();
  EXPECT_FALSE(c->updater().canCheckForUpdates());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !collected.offers.empty(); }, 15));
  // A user's check may start again once the quiet check is at its download (it would take that over).
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(c->updater().canCheckForUpdates());

  auto offer = c->userDriver().offeredUpdate();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->update.version, "202606010000");
  EXPECT_EQ(offer->state.stage, UpdateStage::Downloaded);
  EXPECT_FALSE(offer->state.userInitiated);
  ASSERT_TRUE(offer->file);
  EXPECT_EQ(testing_support::readText(*offer->file), payload);
  EXPECT_EQ(offer->file->parent_path(), c->updater().downloadsFolder());
  EXPECT_EQ(c->updater().downloadsFolder(), home.path() / "home" / "caches" / "com.tallyhop.app" / "Updates");
  struct stat st{};
  ASSERT_EQ(::stat(c->updater().downloadsFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(offer->file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(collected.offers.size(), 1u);
  EXPECT_EQ(collected.offers[0],
            (Json{{"version", "202606010000"}, {"displayVersion", ""}, {"notes", "novidades"}, {"downloaded", true},
                  {"shown", true}}));

  // A second check keeps the checked download instead of fetching it again.
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_EQ(server.fileRequests(), 1);
  EXPECT_EQ(collected.offers.size(), 2u);
  EXPECT_TRUE(c->userDriver().offeredUpdate()->state.userInitiated);
}

TEST_F(UpdaterTest, ARefusedDownloadIsDeletedAndNotOffered) {
  std::string payload(5000, 'p');
  struct Case {
    const char* name;
    std::string served;
    std::optional<std::string> length;
    const char* why;
    int fetched;
  } cases[] = {
      {"tampered", std::string(4999, 'p') + "X", std::nullopt, "the signature does not match", 1},
      // The feed's length caps the download itself.
      {"longer than the feed says", payload, "4000", "it is longer than the feed says", 1},
      {"shorter than the feed says", payload, "6000", "the length is 5000, the feed says 6000", 1},
      {"over 2 GiB", payload, "2147483649", "it is larger than 2 GiB", 0},
  };
  for (const auto& k : cases) {
    serve(k.served, payload, k.length);
    int before = server.fileRequests();
    collected.checks.clear();
    auto c = controller();
    c->updater().checkForUpdates();
    ASSERT_TRUE(finished(c->updater())) << k.name;
    EXPECT_FALSE(c->userDriver().offeredUpdate()) << k.name;
    EXPECT_TRUE(collected.offers.empty()) << k.name;
    EXPECT_EQ(namesIn(c->updater().downloadsFolder()), std::vector<std::string>{kRecord}) << k.name;
    std::string message = std::string("download of 202606010000 refused: ") + k.why;
    EXPECT_EQ(c->userDriver().lastMessage(), message) << k.name;
    EXPECT_EQ(collected.checks, (std::vector<Json>{{{"found", false}, {"error", message}}})) << k.name;
    EXPECT_EQ(server.fileRequests() - before, k.fetched) << k.name;
  }
  // A signature by another key is refused the same way.
  update_testing::SigningKey other;
  server.setFeed(update_testing::feedXml({Item{.version = "202606010000", .url = server.fileURL("Tallyhop-2.zip"),
                                               .signature = other.sign(payload)}}));
  server.setFile("Tallyhop-2.zip", payload);
  auto c = controller();
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_FALSE(c->userDriver().offeredUpdate());
  EXPECT_EQ(namesIn(c->updater().downloadsFolder()), std::vector<std::string>{kRecord});
}

// A file under the final name may be left from an earlier run (or put there by a crash): it is trusted
// only when it passes the same check as a new download.
TEST_F(UpdaterTest, AKeptDownloadIsCheckedAgainBeforeItIsOffered) {
  std::string payload(5000, 'p');
  serve(payload, payload);
  struct Case {
    const char* name;
    std::string kept;
    int fetched;
  } cases[] = {
      {"checked", payload, 0},
      {"tampered, same length", std::string(4999, 'p') + "X", 1},
      {"cut short", payload.substr(0, 100), 1},
  };
  for (const auto& k : cases) {
    auto c = controller();
    fs::path kept = c->updater().downloadsFolder() / "Tallyhop-2.zip";
    ASSERT_TRUE(makePrivateFolder(kept.parent_path()));
    testing_support::writeText(kept, k.kept);
    int before = server.fileRequests();
    c->updater().checkForUpdates();
    ASSERT_TRUE(finished(c->updater())) << k.name;
    ASSERT_TRUE(c->userDriver().offeredUpdate()) << k.name;
    EXPECT_EQ(c->userDriver().offeredUpdate()->file, kept) << k.name;
    EXPECT_EQ(testing_support::readText(kept), payload) << k.name;
    EXPECT_EQ(server.fileRequests() - before, k.fetched) << k.name;
  }
}

// Past the URL session's cap for answers held in memory, behind redirects: streamed to a file, checked
// there, and only then given its name.
TEST_F(UpdaterTest, ALargeEnclosureBehindRedirectsIsStreamedAndChecked) {
  const std::size_t size = (40u << 20) + 7;
  server.setMadeFile("Tallyhop-3.zip", size);
  server.setFeed(update_testing::feedXml(
      {Item{.version = "202606010000", .url = server.fileURLAfterRedirects("Tallyhop-3.zip", 3),
            .length = std::to_string(size), .signature = key.sign(update_testing::madeBytes(size))}}));
  auto c = controller();
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
  fs::path file = c->updater().downloadsFolder() / "Tallyhop-3.zip";
  EXPECT_EQ(c->userDriver().offeredUpdate()->file, file);
  EXPECT_TRUE(testing_support::readText(file) == update_testing::madeBytes(size));
  // Nothing else is left in the folder.
  EXPECT_EQ(namesIn(file.parent_path()), (std::vector<std::string>{kRecord, "Tallyhop-3.zip"}));
}

// The folder must be a real folder of this user: a link, a file or another user's folder fails the
// download with a clear error, and nothing in it or behind it is touched (not even by the sweep at start).
TEST_F(UpdaterTest, TheDownloadFolderIsTheUpdatersOwn) {
  std::string payload(5000, 'p');
  serve(payload, payload);
  TempDir elsewhere;
  testing_support::writeText(elsewhere.path() / "precious.txt", "keep me");
  testing_support::writeText(elsewhere.path() / ".download-Ab12Cd", "not the updater's");
  fs::permissions(elsewhere.path(), fs::perms(0755));
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"a symbolic link", [&] { fs::create_directory_symlink(elsewhere.path(), folder()); },
       "is a symbolic link, not a folder of its own"},
      {"a file", [&] { testing_support::writeText(folder(), "a file"); }, "is not a folder"},
      {"another user's folder",
       [&] {
         fs::create_directory(folder());
         testing_support::writeText(folder() / "Tallyhop-2.zip", "theirs");
         ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
  };
  for (const auto& k : cases) {
    // Giving a folder away takes the superuser.
    if (std::string(k.name) == "another user's folder" && ::geteuid() != 0) continue;
    fs::remove_all(folder());
    fs::create_directories(folder().parent_path());
    k.make();
    auto c = controller();
    c->updater().checkForUpdates();
    ASSERT_TRUE(finished(c->updater())) << k.name;
    EXPECT_EQ(c->userDriver().lastMessage(), "the download folder " + folder().string() + " " + k.why) << k.name;
    EXPECT_FALSE(c->userDriver().offeredUpdate()) << k.name;
    EXPECT_EQ(server.fileRequests(), 0) << k.name;
  }
  EXPECT_EQ(namesIn(elsewhere.path()), (std::vector<std::string>{".download-Ab12Cd", "precious.txt"}));
  EXPECT_EQ(testing_support::readText(elsewhere.path() / "precious.txt"), "keep me");
  EXPECT_EQ(fs::status(elsewhere.path()).permissions(), fs::perms(0755));
  if (::geteuid() == 0) {
    EXPECT_EQ(testing_support::readText(folder() / "Tallyhop-2.zip"), "theirs");
  }
}

// The updater removes its own files only: a temporary download left by a run that was killed goes when
// the updater starts, the enclosure it named before goes with the next download, and anything else stays.
TEST_F(UpdaterTest, OnlyTheUpdatersOwnFilesAreRemoved) {
  std::string two(5000, '2'), three(6000, '3');
  serve(two, two);
  {
    auto c = controller();
    c->updater().checkForUpdates();
    ASSERT_TRUE(finished(c->updater()));
    ASSERT_TRUE(c->userDriver().offeredUpdate());
  }
  testing_support::writeText(folder() / ".download-Xy12Zw", "half a download");
  testing_support::writeText(folder() / "notes.txt", "the user's");
  testing_support::writeText(folder() / "sub" / "file", "the user's too");
  auto c = controller();
  EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{kRecord, "Tallyhop-2.zip", "notes.txt", "sub"}));

  serveThree(three);
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
  EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{kRecord, "Tallyhop-3.zip", "notes.txt", "sub"}));
  EXPECT_EQ(testing_support::readText(folder() / "sub" / "file"), "the user's too");
}

// An enclosure is named in the record only once it is kept: a refused download of a name that a file of
// the user's bears leaves that file off the record, so the next download's clean-up leaves it too.
TEST_F(UpdaterTest, ARefusedDownloadNamesNoFileOfTheUsers) {
  std::string two(5000, '2'), three(6000, '3');
  serve(std::string(4999, '2') + "X", two);
  ASSERT_TRUE(makePrivateFolder(folder()));
  testing_support::writeText(folder() / "Tallyhop-2.zip", "the user's");
  auto c = controller();
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_FALSE(c->userDriver().offeredUpdate());
  EXPECT_EQ(c->userDriver().lastMessage(), "download of 202606010000 refused: the signature does not match");
  EXPECT_EQ(testing_support::readText(folder() / kRecord), "");

  serveThree(three);
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
  EXPECT_EQ(testing_support::readText(folder() / "Tallyhop-2.zip"), "the user's");
  EXPECT_EQ(testing_support::readText(folder() / kRecord), "Tallyhop-3.zip\n");
}

// The record is read up to its cap (64 KiB): a name cut there is no name it holds, and the user's file
// whose name the cut leaves stays.
TEST_F(UpdaterTest, ARecordCutAtItsCapNamesOnlyWholeLines) {
  std::string payload(5000, 'p');
  serve(payload, payload);
  ASSERT_TRUE(makePrivateFolder(folder()));
  // "notes.txt" ends at the cap.
  testing_support::writeText(folder() / kRecord, std::string((64u << 10) - 10, '#') + "\nnotes.txt.bak\n");
  testing_support::writeText(folder() / "notes.txt", "the user's");
  auto c = controller();
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
  EXPECT_EQ(testing_support::readText(folder() / "notes.txt"), "the user's");
}

// A named pipe put at the record's temporary name after the sweep at start is not opened (a pipe without
// a reader would hold the check for good): the kept enclosure is offered and named in the record.
TEST_F(UpdaterTest, APipeAtTheRecordsNewNameDoesNotHoldTheCheck) {
  std::string payload(5000, 'p');
  serve(payload, payload);
  auto c = controller();
  ASSERT_TRUE(makePrivateFolder(folder()));
  testing_support::writeText(folder() / "Tallyhop-2.zip", payload);
  ASSERT_EQ(::mkfifo((folder() / ".enclosures-new").c_str(), 0600), 0);
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
  EXPECT_EQ(testing_support::readText(folder() / kRecord), "Tallyhop-2.zip\n");
  EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{kRecord, "Tallyhop-2.zip"}));
}

// What the feed gives is judged before a byte of the enclosure is asked for.
TEST_F(UpdaterTest, AnItemIsRefusedBeforeItsEnclosureIsFetched) {
  std::string payload(5000, 'p');
  server.setFile("Tallyhop-2.zip", payload);
  const std::string noSignature = "the feed gives no usable signature";
  struct Case {
    const char* name;
    std::string url;
    std::string signature;
    std::string why;
  } cases[] = {
      {"unsigned", server.fileURL("Tallyhop-2.zip"), "", noSignature},
      {"not Base64", server.fileURL("Tallyhop-2.zip"), "!!!!", noSignature},
      {"too short", server.fileURL("Tallyhop-2.zip"), update_testing::base64(
                                                          reinterpret_cast<const unsigned char*>(payload.data()), 32),
       noSignature},
      {"http to another machine", "http://192.0.2.1/Tallyhop-2.zip", key.sign(payload),
       "its address is not https (nor http to this machine, with a feed there)"},
  };
  for (const auto& k : cases) {
    server.setFeed(update_testing::feedXml({Item{.version = "202606010000", .url = k.url, .length = "5000",
                                                 .signature = k.signature}}));
    auto c = controller();
    c->updater().checkForUpdates();
    ASSERT_TRUE(finished(c->updater())) << k.name;
    EXPECT_EQ(c->userDriver().lastMessage(), "download of 202606010000 refused: " + k.why) << k.name;
    EXPECT_EQ(server.fileRequests(), 0) << k.name;
    EXPECT_FALSE(fs::exists(folder())) << k.name;
  }
}

TEST(EnclosureAddress, HttpsOrHttpToThisMachineWhenTheFeedIsThere) {
  struct Case {
    const char* url;
    const char* feed;
    bool allowed;
  } cases[] = {
      {"https://dl.tallyhop.com/T.zip", "https://tallyhop.com/feed.xml", true},
      {"HTTPS://dl.tallyhop.com/T.zip", "http://127.0.0.1:8080/feed.xml", true},
      {"http://127.0.0.1:8080/T.zip", "https://tallyhop.com/feed.xml", false},
      {"http://localhost/T.zip", "https://tallyhop.com/feed.xml", false},
      {"http://127.0.0.1:8080/T.zip", "http://127.0.0.1:8080/feed.xml", true},
      {"http://[::1]/T.zip", "HTTP://localhost/feed.xml", true},
      {"http://dl.tallyhop.com/T.zip", "http://127.0.0.1:8080/feed.xml", false},
      {"ftp://127.0.0.1/T.zip", "http://127.0.0.1:8080/feed.xml", false},
      {"file:///etc/passwd", "http://127.0.0.1:8080/feed.xml", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedEnclosureURL(c.url, c.feed), c.allowed) << c.url << " for " << c.feed;
}

// A server that keeps sending, but less than the floor, holds a download no longer than a window of the
// floor (on the manual clock here). A user's check made meanwhile takes that quiet download over: it ends
// with its outcome, and the download that just failed is not started again at once.
TEST_F(UpdaterTest, ATrickleEndsAtTheFloorAndTheUsersCheckTakesTheDownloadOver) {
  ManualClock manual;
  ScopedClock useManual(manual);
  setDownloadFloorForTesting(100, 10);  // 1000 bytes every 10 s
  const std::size_t size = 100000;
  server.setTrickledFile("Tallyhop-2.zip", size);
  server.setFeed(update_testing::feedXml({Item{.version = "202606010000", .url = server.fileURL("Tallyhop-2.zip"),
                                               .length = std::to_string(size),
                                               .signature = key.sign(update_testing::madeBytes(size))}}));
  auto c = controller();
  auto arrived = [&](std::uintmax_t bytes) {
    return RunLoop::main().runUntil(
        [&] {
          std::error_code ec;
          for (const auto& e : fs::directory_iterator(folder(), ec))
            if (e.path().filename().string().starts_with(".download-") && e.file_size(ec) >= bytes) return true;
          return false;
        },
        15);
  };
  c->updater().checkForUpdatesInBackground();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.fileRequests() == 1; }, 15));
  ASSERT_TRUE(c->updater().canCheckForUpdates());
  c->updater().checkForUpdates();
  EXPECT_FALSE(c->updater().canCheckForUpdates());
  EXPECT_EQ(server.feedRequests(), 1);

  // Twice the floor in the first window, then a trickle under it in the second.
  server.trickle(2000);
  ASSERT_TRUE(arrived(2000));
  manual.advance(10);
  server.trickle(900);
  ASSERT_TRUE(arrived(2900));
  EXPECT_FALSE(c->updater().canCheckForUpdates());
  manual.advance(10);
  ASSERT_TRUE(finished(c->updater()));
  const std::string message = "download of 202606010000 refused: it could not be fetched: slower than 100 bytes/s over 10 s";
  EXPECT_EQ(c->userDriver().lastMessage(), message);
  EXPECT_EQ(collected.checks, (std::vector<Json>{{{"found", false}, {"error", message}}}));
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{kRecord});

  // Asked again at once: the same outcome, without fetching again.
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_EQ(server.feedRequests(), 2);
  EXPECT_EQ(server.fileRequests(), 1);
  EXPECT_EQ(collected.checks.size(), 2u);
  EXPECT_EQ(c->userDriver().lastMessage(), message);

  // A minute later the download is tried again.
  server.setFile("Tallyhop-2.zip", update_testing::madeBytes(size));
  manual.advance(60);
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_EQ(server.fileRequests(), 2);
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
}

// The notes of an offer stay well under what one line to the page may hold, however the feed's notes
// escape: cut at the end of a line, or at a whole character within an overlong line.
TEST_F(UpdaterTest, TheOfferedNotesAreCappedAtAWholeLineOrCharacter) {
  constexpr std::size_t kCap = 1u << 20;
  std::string lines;
  while (lines.size() < 3 * kCap) lines += std::string(999, 'n') + "\n";
  std::string accented = "a";
  while (accented.size() < 2 * kCap) accented += "\xC3\xA9";  // é, two bytes: the cap falls inside one
  struct Case {
    const char* name;
    std::string notes;
    std::size_t expected;  // bytes of the notes offered
  } cases[] = {
      {"lines", lines, kCap / 1000 * 1000 - 1},
      {"one line of two-byte characters", accented, kCap - 1},
      {"quotes, doubled in JSON", std::string(5u << 20, '"'), kCap},
      {"under the cap", std::string(1000, '"'), 1000},
  };
  for (const auto& k : cases) {
    server.setFeed(update_testing::feedXml({Item{.version = "202606010000", .notes = k.notes}}));
    collected.offers.clear();
    auto c = controller();
    c->updater().setAutomaticallyDownloadsUpdates(false);
    c->updater().checkForUpdates();
    ASSERT_TRUE(finished(c->updater())) << k.name;
    ASSERT_EQ(collected.offers.size(), 1u) << k.name;
    const std::string notes = collected.offers[0]["notes"].get<std::string>();
    EXPECT_EQ(notes.size(), k.expected) << k.name;
    EXPECT_TRUE(k.notes.starts_with(notes)) << k.name;
    // The page's line: whole characters, well under its 8 MiB.
    EXPECT_LT((Json{{"update", collected.offers[0]}}.dump().size()), 4u << 20) << k.name;
  }
}

// A feed made to stall its reader: one version text of 3.8 MB that would be the newest, and thousands of
// small items each compared with the best so far.
TEST_F(UpdaterTest, AHostileFeedIsChosenFromCorrectly) {
  std::string xml = "<rss xmlns:update=\"https://tallyhop.com/xml/update\"><channel><item><update:version>999999999999";
  for (int i = 0; i < 1900000; ++i) xml += ".9";
  xml += "</update:version></item>\n";
  for (std::size_t i = 0; i + 1 < kMaxFeedItems; ++i)
    xml += "<item><update:version>2026060" + std::to_string(10000 + i) + "</update:version></item>\n";
  server.setFeed(xml + "</channel></rss>");
  auto c = controller();
  c->updater().setAutomaticallyDownloadsUpdates(false);
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate()) << c->userDriver().lastMessage().value_or("");
  const std::string offered = c->userDriver().offeredUpdate()->update.version;
  EXPECT_TRUE(offered == "2026060" + std::to_string(10000 + kMaxFeedItems - 2)) << offered.substr(0, 40);
}

TEST_F(UpdaterTest, TheDelegateChoosesElseTheNewestValidUpdate) {
  server.setFeed(update_testing::feedXml({
      Item{.version = "202603010000", .notes = "a"},
      Item{.version = "202609010000", .notes = "delta", .deltaFrom = "202601010000"},
      Item{.version = "202608010000", .notes = "other system", .minimumSystem = "13"},
      Item{.version = "202605010000", .notes = "b"},
      Item{.version = "202605010000", .notes = "b, later in the feed"},
      Item{.version = "202512010000", .notes = "older"},
  }));
  auto c = controller();
  c->updater().setAutomaticallyDownloadsUpdates(false);
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_TRUE(c->userDriver().offeredUpdate());
  EXPECT_EQ(c->userDriver().offeredUpdate()->update.releaseNotes, "b");
  EXPECT_EQ(c->userDriver().offeredUpdate()->state.stage, UpdateStage::NotDownloaded);

  FeedItem chosen;
  chosen.version = "202603010000";
  chosen.releaseNotes = "chosen by the delegate";
  delegates->choice = chosen;
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_EQ(c->userDriver().offeredUpdate()->update.releaseNotes, "chosen by the delegate");

  // Nothing newer: a user-initiated check says so, and nothing is offered.
  delegates->choice.reset();
  server.setFeed(update_testing::feedXml({Item{.version = "202601010000"}, Item{.version = "202512010000"}}));
  collected.offers.clear();
  c->updater().checkForUpdatesInBackground();
  ASSERT_TRUE(finished(c->updater()));
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_TRUE(collected.offers.empty());
  EXPECT_EQ(c->userDriver().lastMessage(), "no update");
  // Only the user's check says so.
  EXPECT_EQ(collected.checks, (std::vector<Json>{Json{{"found", false}}}));
}

TEST_F(UpdaterTest, GentleRemindersLeaveScheduledUpdatesToTheApplication) {
  server.setFeed(update_testing::feedXml({Item{.version = "202606010000", .notes = "n"}}));
  delegates->gentle = true;
  auto c = controller();
  c->updater().setAutomaticallyDownloadsUpdates(false);
  c->updater().checkForUpdatesInBackground();
  ASSERT_TRUE(finished(c->updater()));
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  ASSERT_EQ(delegates->willHandle.size(), 2u);
  EXPECT_FALSE(delegates->willHandle[0].first);
  EXPECT_FALSE(delegates->willHandle[0].second.userInitiated);
  // A check the user asked for is always shown; the delegate is not asked.
  EXPECT_TRUE(delegates->willHandle[1].first);
  ASSERT_EQ(collected.offers.size(), 2u);
  EXPECT_EQ(collected.offers[0]["shown"], false);
  EXPECT_EQ(collected.offers[1]["shown"], true);
}

TEST_F(UpdaterTest, UnusableSettingsOrFeedsLeaveNothingOffered) {
  // Settings: no feed, a feed over plain http to another machine, a key that is not 32 bytes.
  for (auto [url, publicKey] : std::vector<std::pair<std::string, std::string>>{
           {"", key.publicKeyBase64()},
           {"http://example.com/feed.xml", key.publicKeyBase64()},
           {server.feedURL(), "c2hvcnQ="}}) {
    TempDir other;
    Bundle::setMainBundleOverride(update_testing::writeApp(other.path(), url, publicKey, "1"));
    StandardUpdaterController c(false, delegates, delegates);
    EXPECT_FALSE(c.startUpdater()) << url;
    EXPECT_FALSE(c.updater().canCheckForUpdates());
    c.checkForUpdates({});
    EXPECT_EQ(server.feedRequests(), 0);
  }
  Bundle::setMainBundleOverride(dir.path() / "Tallyhop.app");

  // The feed is not an update feed: the check ends with an error and can run again.
  server.setFeed("<html>maintenance</html>");
  auto c = controller();
  c->updater().checkForUpdatesInBackground();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_FALSE(c->userDriver().lastMessage());
  c->updater().checkForUpdates();
  ASSERT_TRUE(finished(c->updater()));
  EXPECT_EQ(c->userDriver().lastMessage(), "the feed could not be read");
  EXPECT_TRUE(collected.offers.empty());
  EXPECT_EQ(collected.checks, (std::vector<Json>{{{"found", false}, {"error", "the feed could not be read"}}}));
}

}  // namespace
