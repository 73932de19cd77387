/*
 * Converts between libplist node trees and JSON values in both directions, reading the binary form
 * and writing binary or XML through libplist. Reading checks the binary header, parses into a tree
 * held by Owned and walks it with toJson; writing builds a tree with fromJson, serialises it and
 * copies libplist's buffer into Bytes before freeing it. Both walks stop past nesting depth 128
 * and fail the whole conversion on any value they cannot represent. Keyed-archive UIDs travel as
 * one-member {"CF$UID": n} objects.
 */
#include "platform/update/binary_plist.hpp"

#include <plist/plist.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace platform::update {

namespace {

constexpr int kMaxDepth = 128;

struct PlistFree {
  // Frees a whole node tree through its root, so only roots are held by Owned.
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Owned = std::unique_ptr<void, PlistFree>;

std::optional<Json> toJson(plist_t node, int depth) {
  // The root is depth 0 and each array or dict level adds 1, so a value at depth 129 fails the
  // whole read.
  if (!node || depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Json(b != 0);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // Values up to INT64_MAX become signed integers and larger ones stay unsigned: 5 gives
      // signed 5, 2^63 stays unsigned.
      if (v <= static_cast<uint64_t>(INT64_MAX)) return Json(static_cast<std::int64_t>(v));
      return Json(v);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      // An infinite or NaN real fails the whole read.
      if (!std::isfinite(d)) return std::nullopt;
      return Json(d);
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Seconds and microseconds combine into one real: sec 10 and usec 500000 give 10.5.
      return Json(static_cast<double>(sec) + usec / 1e6);
    }
    case PLIST_STRING: {
      uint64_t len = 0;
      const char* s = plist_get_string_ptr(node, &len);
      // The text is copied by the length libplist reports, not cut at a NUL; a null pointer gives
      // an empty string.
      return Json(std::string(s ? s : "", s ? len : 0));
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* p = plist_get_data_ptr(node, &len);
      Bytes bytes(p ? reinterpret_cast<const std::uint8_t*>(p) : nullptr,
                  p ? reinterpret_cast<const std::uint8_t*>(p) + len : nullptr);
      return Json::binary(std::move(bytes));
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      // Becomes the {"CF$UID": n} form built by uid().
      return uid(v);
    }
    case PLIST_ARRAY: {
      Json out = Json::array();
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        auto v = toJson(plist_array_get_item(node, i), depth + 1);
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
      }
      return out;
    }
    case PLIST_DICT: {
      Json out = Json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return std::nullopt;
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The iteration ends when a null value comes back; the key allocated for each step is
        // freed on every path, that last one included.
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          std::free(key);
          break;
        }
        // A null key fails the dict, as does any child that fails to convert.
        auto v = key ? toJson(value, depth + 1) : std::nullopt;
        if (v) out[key] = std::move(*v);
        std::free(key);
        if (!v) {
          ok = false;
          break;
        }
      }
      std::free(it);
      if (!ok) return std::nullopt;
      return out;
    }
    default:
      return std::nullopt;
  }
}

plist_t fromJson(const Json& v, int depth) {
  if (depth > kMaxDepth) return nullptr;
  // Checked before the type switch so a one-member {"CF$UID": n} object becomes a UID node and not
  // a dict.
  if (auto u = uidValue(v)) return plist_new_uid(*u);
  switch (v.type()) {
    case Json::value_t::boolean:
      return plist_new_bool(v.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return plist_new_uint(static_cast<uint64_t>(v.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return plist_new_uint(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      return std::isfinite(d) ? plist_new_real(d) : nullptr;
    }
    case Json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      if (s.find('\0') != std::string::npos) return nullptr;  // libplist's strings end at NUL
      return plist_new_string(s.c_str());
    }
    case Json::value_t::binary: {
      const auto& b = v.get_binary();
      return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Json::value_t::array: {
      // Owned frees the partly built container when a child fails; on success release() hands the
      // finished tree to the caller, and each appended item belongs to its parent.
      Owned out(plist_new_array());
      for (const auto& e : v) {
        plist_t item = fromJson(e, depth + 1);
        if (!item) return nullptr;
        plist_array_append_item(out.get(), item);
      }
      return out.release();
    }
    case Json::value_t::object: {
      Owned out(plist_new_dict());
      for (const auto& [key, e] : v.items()) {
        // Keys with a NUL are refused for the same reason as string values.
        if (key.find('\0') != std::string::npos) return nullptr;
        plist_t item = fromJson(e, depth + 1);
        if (!item) return nullptr;
        plist_dict_set_item(out.get(), key.c_str(), item);
      }
      return out.release();
    }
    default:
      // Null and any other type have no plist form and fail the whole conversion.
      return nullptr;
  }
}

}  // namespace

Json uid(std::uint64_t value) { return Json{{"CF$UID", value}}; }

std::optional<std::uint64_t> uidValue(const Json& v) {
  // Only an object with exactly one member, CF$UID holding a non-negative integer, is a UID:
  // {"CF$UID": 3} gives 3, while a second member, a value of -1 or a real such as 3.0 gives none.
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.find("CF$UID");
  if (it == v.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  std::int64_t i = it->get<std::int64_t>();
  if (i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(i);
}

std::optional<Json> propertyListWithData(const Bytes& data) {
  // libplist takes a 32-bit length, so larger input is refused instead of being truncated.
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  if (!plist_is_binary(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())))
    return std::nullopt;
  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()), &root);
  // Taken into Owned before the null check, so the tree is freed once toJson has copied it out.
  Owned owned(root);
  if (!root) return std::nullopt;
  return toJson(root, 0);
}

std::optional<Bytes> dataWithPropertyList(const Json& plist, PropertyListFormat format) {
  Owned root(fromJson(plist, 0));
  if (!root) return std::nullopt;
  char* out = nullptr;
  uint32_t len = 0;
  if (format == PropertyListFormat::Binary) {
    plist_to_bin(root.get(), &out, &len);
  } else {
    // Any format other than Binary is written as XML.
    plist_to_xml(root.get(), &out, &len);
  }
  if (!out) return std::nullopt;
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(out) + len);
  // The buffer is freed with the call that matches the writer that made it.
  if (format == PropertyListFormat::Binary)
    plist_to_bin_free(out);
  else
    plist_to_xml_free(out);
  return bytes;
}

}  // namespace platform::update
