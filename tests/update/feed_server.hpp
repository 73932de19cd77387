/*
 * Test fixtures for the updater. FeedServer runs cpp-httplib on its own thread, bound to a free
 * loopback port, and every handler and setter shares one mutex and condition variable. That lock
 * guards the feed text, the three file tables, the trickle allowance and the hold and stop flags.
 * SigningKey signs the bytes a test chooses, and its base64 public key goes into the Info.plist
 * that writeApp writes, while feedXml carries the matching signatures. A test builds both, sets
 * the feed and files, and then points the updater at feedURL().
 */
#pragma once
// What the updater's tests share: a loopback feed server (cpp-httplib) that serves a feed and enclosure
// files (stored, made as they are sent, or trickled as the test says; behind redirects if asked) and can
// hold the feed's answer back,
// an Ed25519 key that signs enclosures, a feed written from item descriptions, and a main bundle whose
// Info.plist points the updater at the server.
#include <httplib.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/bundle.hpp"
#include "tests/support/test_support.hpp"

namespace update_testing {

// The buffer holds 4 characters per started 3-byte group plus the NUL that EVP_EncodeBlock writes,
// which the resize drops: 32 bytes gives 45, then 44.
inline std::string base64(const unsigned char* data, std::size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// A fresh Ed25519 key pair.
class SigningKey {
 public:
  // Each instance makes a new pair, so every test signs with its own key. The destructor frees
  // key_.
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  // Copying is deleted because two copies would free the same EVP_PKEY.
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The raw 32-byte Ed25519 public key becomes 44 base64 characters, the form writeApp stores as
  // UpdatePublicKey.
  std::string publicKeyBase64() const {
    unsigned char raw[32];
    std::size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &n);
    return base64(raw, n);
  }
  // Ed25519 signs in one shot with no digest, so DigestSignInit gets null for it and DigestSign
  // takes the whole message. The 64-byte signature becomes 88 characters. Only the given bytes are
  // signed, so a test can serve bytes other than the ones it signed.
  std::string sign(const std::string& message) const {
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return base64(sig, n);
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The bytes of a file the server makes as it sends it (FeedServer::setMadeFile).
inline char madeByte(std::size_t i) { return static_cast<char>((i * 2654435761u) >> 11); }
// madeByte depends only on the index, so this string equals what the server sends for a made or
// trickled file of the same size, whatever the chunking.
inline std::string madeBytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = madeByte(i);
  return out;
}

// Designated initialisers name only what a case needs; the member initialisers keep the rest quiet.
struct Item {
  std::string version{};
  std::optional<std::string> notes{};
  std::optional<std::string> minimumSystem{};
  std::optional<std::string> maximumSystem{};
  std::optional<std::string> deltaFrom{};
  std::string url{};  // enclosure address; none written when empty
  // When set, this is written verbatim as the length attribute.
  std::optional<std::string> length{};
  std::string signature{};
};

// Values are concatenated without escaping, so they must already be valid in XML; notes go inside
// CDATA. Items keep their order, and an empty vector gives a channel with no items.
inline std::string feedXml(const std::vector<Item>& items) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" xmlns:update=\"https://tallyhop.com/xml/update\"><channel><title>Tallyhop</title>\n";
  for (const auto& i : items) {
    x += "<item><title>Tallyhop " + i.version + "</title><update:version>" + i.version + "</update:version>";
    if (i.notes) x += "<description><![CDATA[" + *i.notes + "]]></description>";
    if (i.minimumSystem) x += "<update:minimumSystemVersion>" + *i.minimumSystem + "</update:minimumSystemVersion>";
    if (i.maximumSystem) x += "<update:maximumSystemVersion>" + *i.maximumSystem + "</update:maximumSystemVersion>";
    // A delta is told by its enclosure, so a delta always gets one.
    if (!i.url.empty() || i.deltaFrom) {
      // A delta with no url gets a fixed placeholder address.
      x += "<enclosure url=\"" + (i.url.empty() ? "https://tallyhop.com/delta" : i.url) +
           "\" type=\"application/octet-stream\"";
      if (i.length) x += " length=\"" + *i.length + "\"";
      if (!i.signature.empty()) x += " update:edSignature=\"" + i.signature + "\"";
      if (i.deltaFrom) x += " update:deltaFrom=\"" + *i.deltaFrom + "\"";
      x += "/>";
    }
    x += "</item>\n";
  }
  return x + "</channel></rss>\n";
}

// GET /feed.xml gives the feed; GET /files/<name> a file; GET /hop/<n>/<name> the same file after n
// redirects. The feed's answer can be held back.
class FeedServer {
 public:
  FeedServer() {
    server_.Get(R"(/hop/(\d+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      // Each hop redirects to one fewer: /hop/2/a.zip goes to /hop/1/a.zip, then /hop/0/a.zip,
      // which serves the file.
      if (n > 0) return res.set_redirect("/hop/" + std::to_string(n - 1) + "/" + std::string(req.matches[2]));
      serveFile(req.matches[2], res);
    });
    server_.Get("/feed.xml", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m_);
      // The count is raised and waiters are woken before the hold wait, so a held request is
      // already counted.
      ++feedRequests_;
      changed_.notify_all();
      // The wait ends on release, on shutdown or after 20 seconds. In every case feed_ is read
      // only now, so a setFeed during the hold is what gets sent.
      changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !held_ || stopping_; });
      res.set_content(feed_, "application/rss+xml");
    });
    server_.Get(R"(/files/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) { serveFile(req.matches[1], res); });
    // Each connection carries at most one request.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The loop that follows returns only once the server is listening, so requests made right
    // after construction are not refused.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FeedServer() {
    {
      std::lock_guard lock(m_);
      // stopping_ is set, and the waiters notified, before stop() so a held feed request or a
      // waiting trickle provider returns at once instead of after its 20-second wait, and join can
      // finish.
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string feedURL() const { return url("/feed.xml"); }
  std::string fileURL(const std::string& name) const { return url("/files/" + name); }
  std::string fileURLAfterRedirects(const std::string& name, int n) const {
    return url("/hop/" + std::to_string(n) + "/" + name);
  }

  void setFeed(std::string xml) {
    std::lock_guard lock(m_);
    feed_ = std::move(xml);
  }
  void setFile(const std::string& name, std::string bytes) {
    std::lock_guard lock(m_);
    // Trickled names are looked up first in serveFile, so the entry is removed for the stored
    // bytes to be served. A made entry of the same name would still win.
    trickled_.erase(name);
    files_[name] = std::move(bytes);
  }
  // A file of `size` madeBytes sent only as the test lets it: trickle(n) lets n more bytes go.
  void setTrickledFile(const std::string& name, std::size_t size) {
    std::lock_guard lock(m_);
    // A trickled file is looked up before made and stored files.
    trickled_[name] = size;
  }
  void trickle(std::size_t bytes) {
    {
      std::lock_guard lock(m_);
      // One allowance is shared by all trickled files and requests.
      allowance_ += bytes;
    }
    changed_.notify_all();
  }
  // A file of `size` madeBytes, made as it is sent.
  void setMadeFile(const std::string& name, std::size_t size) {
    std::lock_guard lock(m_);
    made_[name] = size;
  }
  void hold() {
    std::lock_guard lock(m_);
    // Hold affects feed requests still waiting or yet to come; files are never held.
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(m_);
      held_ = false;
    }
    changed_.notify_all();
  }
  int feedRequests() {
    std::lock_guard lock(m_);
    return feedRequests_;
  }
  // Counts only requests that found a file. A 404 and the intermediate redirect hops are not
  // counted.
  int fileRequests() {
    std::lock_guard lock(m_);
    return fileRequests_;
  }
 private:
  // Lookup order is trickled, then made, then stored. Providers run after this handler returns and
  // the lock is released, so each provider takes m_ again.
  void serveFile(const std::string& name, httplib::Response& res) {
    std::lock_guard lock(m_);
    if (auto trickled = trickled_.find(name); trickled != trickled_.end()) {
      ++fileRequests_;
      res.set_content_provider(trickled->second, "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::unique_lock lock(m_);
                                 changed_.wait_for(lock, std::chrono::seconds(20),
                                                   [&] { return allowance_ > 0 || stopping_; });
                                 // Returning false ends the transfer early: on shutdown, or when
                                 // no allowance came within 20 seconds.
                                 if (stopping_ || allowance_ == 0) return false;
                                 // With an allowance of 1000 and 5000 bytes asked for, 1000 bytes
                                 // are sent and the allowance drops to 0, so the next call waits
                                 // for trickle().
                                 std::string chunk(std::min(length, allowance_), '\0');
                                 allowance_ -= chunk.size();
                                 // The lock is released before the chunk is filled, so trickle()
                                 // and other requests are not blocked.
                                 lock.unlock();
                                 for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = madeByte(offset + i);
                                 return sink.write(chunk.data(), chunk.size());
                               });
      return;
    }
    if (auto made = made_.find(name); made != made_.end()) {
      ++fileRequests_;
      res.set_content_provider(made->second, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Made files go out in chunks of at most 64 KiB per call.
                                 std::string chunk(std::min<std::size_t>(length, 1 << 16), '\0');
                                 for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = madeByte(offset + i);
                                 return sink.write(chunk.data(), chunk.size());
                               });
      return;
    }
    auto it = files_.find(name);
    if (it == files_.end()) {
      // An unknown name gets a 404 with an empty body.
      res.status = 404;
      return;
    }
    ++fileRequests_;
    res.set_content(it->second, "application/octet-stream");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex m_;
  std::condition_variable changed_;
  // Until setFeed is called, the feed has no items.
  std::string feed_ = feedXml({});
  std::map<std::string, std::string> files_;
  std::map<std::string, std::size_t> made_;
  std::map<std::string, std::size_t> trickled_;
  std::size_t allowance_ = 0;
  bool held_ = false;
  bool stopping_ = false;
  int feedRequests_ = 0;
  int fileRequests_ = 0;
};

// Writes <dir>/Tallyhop.app/Contents/Info.plist with the updater's settings; gives the bundle folder.
inline std::filesystem::path writeApp(const std::filesystem::path& dir, const std::string& feedURL,
                                      const std::string& publicKey, const std::string& version,
                                      const std::string& identifier = "com.tallyhop.app") {
  auto app = dir / "Tallyhop.app";
  // Values are not escaped, so an ampersand or angle bracket in a URL or key would break the
  // plist.
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
      "<key>CFBundleExecutable</key><string>Tallyhop</string>"
      "<key>CFBundleVersion</key><string>" + version + "</string>"
      "<key>UpdateFeedURL</key><string>" + feedURL + "</string>"
      "<key>UpdatePublicKey</key><string>" + publicKey + "</string>"
      "</dict></plist>\n";
  testing_support::writeText(app / "Contents" / "Info.plist", plist);
  // The returned path is the bundle folder, not the Info.plist inside it.
  return app;
}

}  // namespace update_testing
