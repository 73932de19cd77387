/*
 * Parses XML property lists with libxml2 into Json: parsePropertyList reads the document, finds
 * the single value under a plist root (or takes a bare root element), and valueOf converts it
 * recursively, failing the whole parse on the first unknown element or malformed value. Depth
 * grows by one per nested array or dict and is capped at kMaxDepth.
 */
#include "platform/foundation/plist.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/foundation/text.hpp"

namespace platform {

namespace {

constexpr int kMaxDepth = 128;

bool isElement(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }
std::string nameOf(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Concatenates direct text and CDATA children only; text inside nested elements is ignored.
std::string textOf(const xmlNode* n) {
  std::string out;
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
      if (c->content) out += reinterpret_cast<const char*>(c->content);
  return out;
}

std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// <data> wraps its Base64 over lines; the text itself is the standard, padded form.
std::optional<Bytes> base64(const std::string& text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  return decodeBase64(compact);
}

std::optional<Json> valueOf(const xmlNode* n, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const std::string name = nameOf(n);
  // A date stays as its raw text; it is neither parsed nor checked.
  if (name == "string" || name == "date") return Json(textOf(n));
  if (name == "true") return Json(true);
  if (name == "false") return Json(false);
  if (name == "integer") {
    std::string t = trimmed(textOf(n));
    if (t.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Negative numbers go through strtoll and the rest through strtoull, so values above LLONG_MAX
    // up to ULLONG_MAX still fit as unsigned.
    if (t[0] == '-') {
      long long v = std::strtoll(t.c_str(), &end, 10);
      // Trailing characters such as "12abc" leave end pointing at 'a' and fail the value.
      if (errno == ERANGE || *end) return std::nullopt;
      return Json(static_cast<std::int64_t>(v));
    }
    unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (errno == ERANGE || *end) return std::nullopt;
    // For example, 9223372036854775807 stays signed while 9223372036854775808 becomes unsigned.
    if (v <= static_cast<unsigned long long>(LLONG_MAX)) return Json(static_cast<std::int64_t>(v));
    return Json(static_cast<std::uint64_t>(v));
  }
  if (name == "real") {
    std::string t = trimmed(textOf(n));
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod accepts "inf" and "nan" and gives infinity on overflow, so those values are rejected
    // here.
    if (*end || !std::isfinite(v)) return std::nullopt;
    return Json(v);
  }
  if (name == "data") {
    auto bytes = base64(textOf(n));
    if (!bytes) return std::nullopt;
    return Json::binary(std::move(*bytes));
  }
  if (name == "array") {
    Json out = Json::array();
    for (const xmlNode* c = n->children; c; c = c->next) {
      // Text, comments and whitespace between elements are skipped; any failed child fails the
      // whole array.
      if (!isElement(c)) continue;
      auto v = valueOf(c, depth + 1);
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
    return out;
  }
  if (name == "dict") {
    Json out = Json::object();
    std::optional<std::string> key;
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (!isElement(c)) continue;
      // Children must alternate key then value; a value with no key before it, as in
      // <dict><string/></dict>, fails.
      if (!key) {
        if (nameOf(c) != "key") return std::nullopt;
        key = textOf(c);
        continue;
      }
      auto v = valueOf(c, depth + 1);
      if (!v) return std::nullopt;
      out[*key] = std::move(*v);
      key.reset();
    }
    if (key) return std::nullopt;  // a key without a value
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> parsePropertyList(std::string_view xml) {
  // The upper bound is there because xmlReadMemory takes an int length.
  if (xml.empty() || xml.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "plist.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      &xmlFreeDoc);
  if (!doc) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!isElement(root)) return std::nullopt;
  const xmlNode* top = root;
  // A bare root without <plist> is itself read as the value, for example a document that is just a
  // <dict> element.
  if (nameOf(root) == "plist") {
    top = nullptr;
    for (const xmlNode* c = root->children; c; c = c->next)
      if (isElement(c)) {
        if (top) return std::nullopt;  // one value only
        top = c;
      }
    if (!top) return std::nullopt;
  }
  return valueOf(top, 0);
}

std::optional<Json> readPropertyList(const fs::path& path) {
  auto text = readFile(path, 4u << 20);
  if (!text) return std::nullopt;
  return parsePropertyList(*text);
}

}  // namespace platform
