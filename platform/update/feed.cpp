/*
 * Reads an RSS update feed with libxml2 into FeedItems, after refusing any document over the size
 * limit or with a document type declaration. Each item of the first channel goes through itemOf,
 * which takes the title, description, version fields and first enclosure, and drops the item when
 * its version is missing, a version text is too long or the enclosure length is not a number. The
 * running system's version comes from os-release, read once and cached unless a test overrides it,
 * and FeedItem checks it against an item's minimum and maximum. Items also round-trip through a
 * keyed archive whose checks mirror what archivedData writes.
 */
#include "platform/update/feed.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/foundation/files.hpp"
#include "platform/update/keyed_archive.hpp"
#include "platform/update/version_comparator.hpp"

namespace platform::update {

namespace {

bool isElement(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

bool inFeedNamespace(const xmlNode* n) {
  // Matches by namespace URI, not prefix, so any prefix bound to kFeedNamespace counts.
  return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), kFeedNamespace) == 0;
}
// Elements with no namespace at all; a default namespace declaration gives elements a namespace,
// so they no longer count as plain.
bool plain(const xmlNode* n) { return !n->ns; }
bool named(const xmlNode* n, const char* name) { return std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0; }

// The element's own text and CDATA (entity references are not expanded).
std::string textOf(const xmlNode* n) {
  // Only direct text children are joined: <title>a<b>x</b>c</title> gives "ac".
  std::string out;
  for (const xmlNode* c = n->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char*>(c->content);
  return out;
}

std::string trimmed(std::string_view s) {
  // Only space, tab, CR and LF are stripped; an all-whitespace string becomes empty.
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

std::optional<std::string> attribute(const xmlNode* n, const char* name, const char* ns = nullptr) {
  // Without ns only an attribute with no namespace matches, so a prefixed attribute of the same
  // name is not read; libxml2's copy is freed once copied into the string.
  xmlChar* v = ns ? xmlGetNsProp(n, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(ns))
                  : xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::nullopt;
  std::string out = reinterpret_cast<const char*>(v);
  xmlFree(v);
  return out;
}

std::optional<std::uint64_t> decimal(std::string_view s) {
  // Accepts only ASCII digits, no sign or spaces, at most 20 of them; overflow is tested before
  // each step, and a value above INT64_MAX is still refused: "42" gives 42, "9223372036854775808"
  // gives none.
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return v;
}

std::optional<FeedItem> itemOf(const xmlNode* item) {
  FeedItem out;
  for (const xmlNode* c = item->children; c; c = c->next) {
    if (!isElement(c)) continue;
    // Children in the feed namespace or in none are read; elements in any other namespace are
    // skipped.
    bool ours = inFeedNamespace(c);
    if (!ours && !plain(c)) continue;
    const char* local = reinterpret_cast<const char*>(c->name);
    if (plain(c) && named(c, "enclosure")) {
      // Only the first plain enclosure is used; later ones are ignored.
      if (out.enclosure) continue;
      Enclosure e;
      e.url = trimmed(attribute(c, "url").value_or(""));
      if (auto len = attribute(c, "length")) {
        e.length = decimal(trimmed(*len));
        if (!e.length) return std::nullopt;  // a length that is not a number makes the item unusable
      }
      // The type is kept untrimmed, unlike the url and the signature.
      e.type = attribute(c, "type").value_or("");
      e.edSignature = trimmed(attribute(c, "edSignature", kFeedNamespace).value_or(""));
      if (auto from = attribute(c, "deltaFrom", kFeedNamespace)) out.deltaFrom = trimmed(*from);
      out.enclosure = std::move(e);
      continue;
    }
    std::string text = textOf(c);
    // properties keeps the first raw text for each local name, so a plain and a namespaced element
    // sharing a local name share one entry.
    if (!out.properties.contains(local)) out.properties[local] = text;
    // title and description are read only when plain and the version fields only in the feed
    // namespace; the first occurrence wins in each case, and release notes keep their whitespace.
    if (plain(c)) {
      if (named(c, "title") && out.title.empty()) out.title = trimmed(text);
      else if (named(c, "description") && !out.releaseNotes) out.releaseNotes = text;
    } else if (named(c, "version") && out.version.empty()) {
      out.version = trimmed(text);
    } else if (named(c, "shortVersionString") && out.displayVersion.empty()) {
      out.displayVersion = trimmed(text);
    } else if (named(c, "minimumSystemVersion") && !out.minimumSystemVersion) {
      out.minimumSystemVersion = trimmed(text);
    } else if (named(c, "maximumSystemVersion") && !out.maximumSystemVersion) {
      out.maximumSystemVersion = trimmed(text);
    }
  }
  // An item with no version is dropped, and parseFeed skips it.
  if (out.version.empty()) return std::nullopt;
  // Any version text longer than kMaxVersionBytes drops the whole item; optional fields count only
  // when present.
  auto overlong = [](const std::optional<std::string>& v) { return v && v->size() > kMaxVersionBytes; };
  if (out.version.size() > kMaxVersionBytes || out.displayVersion.size() > kMaxVersionBytes ||
      overlong(out.minimumSystemVersion) || overlong(out.maximumSystemVersion) || overlong(out.deltaFrom))
    return std::nullopt;
  return out;
}

const xmlNode* firstChild(const xmlNode* n, const char* name) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (isElement(c) && plain(c) && named(c, name)) return c;
  return nullptr;
}

// Whether the prolog (before the root element) holds a document type declaration; comments and
// processing instructions there are skipped.
bool hasDocumentType(std::string_view xml) {
  std::size_t i = 0;
  // A leading UTF-8 byte order mark is stepped over first.
  if (xml.starts_with("\xEF\xBB\xBF")) i = 3;
  for (;;) {
    while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\t' || xml[i] == '\r' || xml[i] == '\n')) ++i;
    std::string_view rest = xml.substr(i);
    std::size_t end;
    if (rest.starts_with("<?"))
      end = rest.find("?>");
    else if (rest.starts_with("<!--"))
      end = rest.find("-->", 4);
    else
      return rest.starts_with("<!");
    if (end == std::string_view::npos) return false;  // unterminated: the parser refuses it
    i += end + 2;
  }
}

struct SystemVersion {
  std::mutex m;
  bool overridden = false;
  std::optional<std::string> value;
  bool read = false;
};
SystemVersion& systemVersionState() {
  static auto* s = new SystemVersion;
  return *s;
}

}  // namespace

std::optional<Feed> parseFeed(std::string_view xml) {
  // Empty input and input over kMaxFeedBytes are refused before parsing.
  if (xml.empty() || xml.size() > kMaxFeedBytes) return std::nullopt;
  // Entities are only ever declared in a document type declaration: refuse one outright, so nothing is
  // expanded or looked up, however the parser is built.
  if (hasDocumentType(xml)) return std::nullopt;
  // XML_PARSE_NONET keeps libxml2 from fetching anything over the network, the two silencing flags
  // keep parse messages off the output, and XML_PARSE_NOCDATA merges CDATA into text nodes.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "feed.xml", "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA),
      &xmlFreeDoc);
  // A subset the parser recorded refuses the feed as well, as a second check after the text scan.
  if (!doc || doc->intSubset || doc->extSubset) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  // The root must be a plain rss element, and only its first plain channel is read.
  if (!isElement(root) || !plain(root) || !named(root, "rss")) return std::nullopt;
  const xmlNode* channel = firstChild(root, "channel");
  if (!channel) return std::nullopt;
  Feed feed;
  for (const xmlNode* c = channel->children; c; c = c->next) {
    if (!isElement(c) || !plain(c) || !named(c, "item")) continue;
    // The limit counts accepted items: with kMaxFeedItems already kept, one more item element
    // refuses the whole feed instead of truncating it.
    if (feed.items.size() >= kMaxFeedItems) return std::nullopt;
    // Items that itemOf rejects are skipped and the rest of the feed still loads.
    if (auto item = itemOf(c)) feed.items.push_back(std::move(*item));
  }
  return feed;
}

std::optional<std::string> osReleaseVersion(std::string_view text) {
  std::optional<std::string> found;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Only lines that begin exactly with VERSION_ID= count; leading whitespace makes a line not
    // match.
    if (!line.starts_with("VERSION_ID=")) continue;
    std::string v = trimmed(line.substr(11));
    // Matching quotes are stripped after trimming: VERSION_ID="22.04" gives 22.04, while
    // VERSION_ID='1.2 keeps its quote because the ends differ.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    // The last VERSION_ID line wins, and an empty one resets the result to none.
    found = v.empty() ? std::nullopt : std::optional<std::string>(v);
  }
  return found;
}

std::optional<std::string> runningSystemVersion() {
  auto& s = systemVersionState();
  std::lock_guard lock(s.m);
  // An override wins over the files, even an override of none.
  if (s.overridden) return s.value;
  if (!s.read) {
    // read is set before the files are tried, so a missing file is not retried until the reset;
    // the first file that reads decides, even without a VERSION_ID line.
    s.read = true;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
      if (auto text = readFile(path, 64u << 10)) {
        s.value = osReleaseVersion(*text);
        break;
      }
  }
  return s.value;
}

void setRunningSystemVersionForTesting(std::optional<std::string> version) {
  auto& s = systemVersionState();
  std::lock_guard lock(s.m);
  // An override of none makes any stated minimum or maximum fail its check.
  s.overridden = true;
  s.value = std::move(version);
}

void resetRunningSystemVersionForTesting() {
  auto& s = systemVersionState();
  std::lock_guard lock(s.m);
  s.overridden = false;
  // Clearing read as well as the override makes the next call read os-release again.
  s.read = false;
  s.value.reset();
}

bool FeedItem::minimumSystemVersionIsOK() const {
  if (!minimumSystemVersion || minimumSystemVersion->empty()) return true;
  auto system = runningSystemVersion();
  // With no known system version any stated minimum fails; otherwise only a Descending result
  // fails, so equal versions pass.
  return system && VersionComparator::standard().compareVersion(*minimumSystemVersion, *system) !=
                       ComparisonResult::Descending;
}

bool FeedItem::maximumSystemVersionIsOK() const {
  if (!maximumSystemVersion || maximumSystemVersion->empty()) return true;
  auto system = runningSystemVersion();
  // Only an Ascending result fails here, so a maximum equal to the running version passes.
  return system && VersionComparator::standard().compareVersion(*maximumSystemVersion, *system) !=
                       ComparisonResult::Ascending;
}

// ---- Archives

std::optional<Bytes> FeedItem::archivedData() const {
  // Optional fields are written only when present, matching unarchive, which leaves a missing one
  // as none; the length goes in as an unsigned integer.
  Json fields{{"title", title}, {"version", version}, {"displayVersion", displayVersion}, {"properties", properties}};
  if (releaseNotes) fields["releaseNotes"] = *releaseNotes;
  if (minimumSystemVersion) fields["minimumSystemVersion"] = *minimumSystemVersion;
  if (maximumSystemVersion) fields["maximumSystemVersion"] = *maximumSystemVersion;
  if (deltaFrom) fields["deltaFrom"] = *deltaFrom;
  if (enclosure) {
    Json e{{"url", enclosure->url}, {"type", enclosure->type}, {"edSignature", enclosure->edSignature}};
    if (enclosure->length) e["length"] = *enclosure->length;
    fields["enclosure"] = std::move(e);
  }
  return archivedDataWithRootObject(kClassName, fields);
}

std::optional<FeedItem> FeedItem::unarchive(const Bytes& data) {
  auto fields = unarchivedObjectOfClass(kClassName, data);
  if (!fields) return std::nullopt;
  const Json& f = *fields;
  // A field that is there must have its type; a missing optional one stays none.
  auto optionalText = [&f](const char* key, std::optional<std::string>& out) {
    const Json* v = json::find(f, key);
    if (!v) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
  };
  FeedItem item;
  std::optional<std::string> title, version, displayVersion;
  if (!optionalText("title", title) || !optionalText("version", version) ||
      !optionalText("displayVersion", displayVersion) || !optionalText("releaseNotes", item.releaseNotes) ||
      !optionalText("minimumSystemVersion", item.minimumSystemVersion) ||
      !optionalText("maximumSystemVersion", item.maximumSystemVersion) || !optionalText("deltaFrom", item.deltaFrom))
    return std::nullopt;
  // Only the version is required and it must be non-empty, as itemOf requires of a feed item.
  if (!version || version->empty()) return std::nullopt;
  item.title = title.value_or("");
  item.version = *version;
  item.displayVersion = displayVersion.value_or("");
  // properties, when present, must be an object and is copied whole, without checking its values.
  if (const Json* p = json::find(f, "properties")) {
    if (!p->is_object()) return std::nullopt;
    item.properties = *p;
  }
  if (const Json* e = json::find(f, "enclosure")) {
    if (!e->is_object()) return std::nullopt;
    Enclosure enc;
    std::optional<std::string> url, type, signature;
    auto text = [e](const char* key, std::optional<std::string>& out) {
      const Json* v = json::find(*e, key);
      if (v && !v->is_string()) return false;
      if (v) out = v->get<std::string>();
      return true;
    };
    if (!text("url", url) || !text("type", type) || !text("edSignature", signature)) return std::nullopt;
    enc.url = url.value_or("");
    enc.type = type.value_or("");
    enc.edSignature = signature.value_or("");
    if (const Json* len = json::find(*e, "length")) {
      auto n = json::asInteger(*len);
      // A length that is not an integer or is negative fails the whole unarchive.
      if (!n || *n < 0) return std::nullopt;
      enc.length = static_cast<std::uint64_t>(*n);
    }
    item.enclosure = std::move(enc);
  }
  return item;
}

}  // namespace platform::update
