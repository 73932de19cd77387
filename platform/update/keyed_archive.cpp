/*
 * Turns a JSON object of fields into a keyed archive and back. The Archiver appends entries to a
 * flat "$objects" list and returns each entry's position as a UID, and archivedDataWithRootObject
 * wraps that list in the archive header for the binary property list writer. The Unarchiver reads
 * such a list back by following UIDs from the root object's fields, and below the root it admits
 * only lists, dictionaries and scalars. Both directions cap nesting at kMaxDepth, and decoding
 * also caps the total number of objects visited.
 */
#include "platform/update/keyed_archive.hpp"

#include <string>

#include "platform/update/binary_plist.hpp"

namespace platform::update {

namespace {

constexpr std::int64_t kArchiveVersion = 100000;
constexpr int kMaxDepth = 64;
constexpr const char* kNull = "$null";

class Archiver {
 public:
  // Entry 0 is the "$null" marker, so UID 0 stands for a null value in both directions.
  Json objects = Json::array({kNull});

  // The UID of the class entry for `name` (one per class).
  Json classRef(const std::string& name, const char* super) {
    // A class entry is made once per name and reused by its UID after that.
    auto it = classes_.find(name);
    if (it != classes_.end()) return it.value();
    Json ref = add(Json{{"$classname", name}, {"$classes", Json::array({name, super})}});
    classes_[name] = ref;
    return ref;
  }

  Json add(Json v) {
    objects.push_back(std::move(v));
    return uid(objects.size() - 1);
  }

  // A field value: inline for numbers and Booleans, else the UID of a new object.
  std::optional<Json> encode(const Json& v, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    // Only field values at the top stay inline: elements of lists and dictionaries go through
    // encodeObject, where numbers and Booleans get entries of their own.
    if (v.is_boolean() || v.is_number()) return v;
    return encodeObject(v, depth);
  }

  std::optional<Json> encodeObject(const Json& v, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (v.is_null()) return uid(0);
    if (v.is_string() || v.is_binary() || v.is_boolean() || v.is_number()) return add(v);
    if (v.is_array()) {
      // The container's slot is taken before its elements, so it comes before them in "$objects"
      // and is filled in afterwards; its class entry, when new, lands after the elements.
      std::size_t self = reserve();
      Json refs = Json::array();
      for (const auto& e : v) {
        auto r = encodeObject(e, depth + 1);
        if (!r) return std::nullopt;
        refs.push_back(std::move(*r));
      }
      objects[self] = Json{{"NS.objects", std::move(refs)}, {"$class", classRef("NSArray", "NSObject")}};
      return uid(self);
    }
    if (v.is_object()) {
      std::size_t self = reserve();
      Json keys = Json::array(), values = Json::array();
      for (const auto& [k, e] : v.items()) {
        keys.push_back(add(k));
        auto r = encodeObject(e, depth + 1);
        if (!r) return std::nullopt;
        values.push_back(std::move(*r));
      }
      objects[self] = Json{{"NS.keys", std::move(keys)},
                           {"NS.objects", std::move(values)},
                           {"$class", classRef("NSDictionary", "NSObject")}};
      return uid(self);
    }
    return std::nullopt;
  }

 private:
  std::size_t reserve() {
    objects.push_back(nullptr);
    return objects.size() - 1;
  }
  Json classes_ = Json::object();
};

class Unarchiver {
 public:
  explicit Unarchiver(const Json& objects) : objects_(objects) {}

  const Json* at(const Json& ref) const {
    auto u = uidValue(ref);
    if (!u || *u >= objects_.size()) return nullptr;
    return &objects_[*u];
  }

  std::optional<std::string> className(const Json& obj) const {
    const Json* cls = at(obj.value("$class", Json()));
    if (!cls || !cls->is_object()) return std::nullopt;
    return json::text(*cls, "$classname");
  }

  // A field as stored in the root object (inline value or UID).
  std::optional<Json> field(const Json& v, int depth) const {
    if (v.is_boolean() || v.is_number()) return v;
    return object(v, depth);
  }

  std::optional<Json> object(const Json& ref, int depth) const {
    // Shared references could make a small archive decode into an enormous tree: the work is capped.
    if (depth > kMaxDepth || ++visits_ > 16 * objects_.size() + 1024) return std::nullopt;
    auto u = uidValue(ref);
    if (!u || *u >= objects_.size()) return std::nullopt;
    // UID 0 decodes to null, and the caller drops such a field.
    if (*u == 0) return Json();
    const Json& o = objects_[*u];
    if (o.is_string() || o.is_binary() || o.is_boolean() || o.is_number()) return o;
    if (!o.is_object()) return std::nullopt;
    auto cls = className(o);
    if (!cls) return std::nullopt;
    const Json* values = json::array(o, "NS.objects");
    if (!values) return std::nullopt;
    if (*cls == "NSArray" || *cls == "NSMutableArray") {
      Json out = Json::array();
      for (const auto& r : *values) {
        auto e = object(r, depth + 1);
        if (!e) return std::nullopt;
        out.push_back(std::move(*e));
      }
      return out;
    }
    if (*cls == "NSDictionary" || *cls == "NSMutableDictionary") {
      const Json* keys = json::array(o, "NS.keys");
      // Keys and values pair up by position, so their counts must match; a repeated key keeps the
      // value that comes last.
      if (!keys || keys->size() != values->size()) return std::nullopt;
      Json out = Json::object();
      for (std::size_t i = 0; i < keys->size(); ++i) {
        auto k = object((*keys)[i], depth + 1);
        auto e = object((*values)[i], depth + 1);
        if (!k || !k->is_string() || !e) return std::nullopt;
        out[k->get<std::string>()] = std::move(*e);
      }
      return out;
    }
    return std::nullopt;  // a class that secure decoding does not allow here
  }

 private:
  const Json& objects_;
  mutable std::size_t visits_ = 0;
};

}  // namespace

std::optional<Bytes> archivedDataWithRootObject(std::string_view className, const Json& fields) {
  if (!fields.is_object() || className.empty()) return std::nullopt;
  Archiver a;
  // The root takes index 1, right after "$null". For fields {"title": "A"} the list ends as
  // ["$null", root, "A", class entry], and the root holds UID 2 for title and UID 3 for "$class".
  std::size_t root = a.objects.size();
  a.objects.push_back(nullptr);
  Json rootObject = Json::object();
  for (const auto& [key, v] : fields.items()) {
    // Null fields are left out, and keys starting with '$' are skipped so that none can clash with
    // "$class".
    if (v.is_null() || key.starts_with("$")) continue;
    auto e = a.encode(v, 0);
    if (!e) return std::nullopt;
    rootObject[key] = std::move(*e);
  }
  rootObject["$class"] = a.classRef(std::string(className), "NSObject");
  a.objects[root] = std::move(rootObject);
  Json archive{{"$archiver", "NSKeyedArchiver"},
               {"$version", kArchiveVersion},
               {"$top", Json{{"root", uid(root)}}},
               {"$objects", std::move(a.objects)}};
  return dataWithPropertyList(archive, PropertyListFormat::Binary);
}

std::optional<Json> unarchivedObjectOfClass(std::string_view className, const Bytes& data) {
  auto archive = propertyListWithData(data);
  if (!archive || !archive->is_object()) return std::nullopt;
  if (json::text(*archive, "$archiver") != "NSKeyedArchiver") return std::nullopt;
  if (json::integer(*archive, "$version") != kArchiveVersion) return std::nullopt;
  const Json* objects = json::array(*archive, "$objects");
  const Json* top = json::object(*archive, "$top");
  // The root must then resolve to a dictionary whose class name is exactly the one asked for.
  if (!objects || !top || !top->contains("root") || objects->empty()) return std::nullopt;
  Unarchiver u(*objects);
  const Json* root = u.at((*top)["root"]);
  if (!root || !root->is_object() || u.className(*root) != className) return std::nullopt;
  Json fields = Json::object();
  for (const auto& [key, v] : root->items()) {
    // "$class" and any other '$' key are not fields. One field that fails to decode fails the
    // whole archive, and fields that decode to null are left out, just as archiving leaves them
    // out.
    if (key.starts_with("$")) continue;
    auto f = u.field(v, 0);
    if (!f) return std::nullopt;
    if (!f->is_null()) fields[key] = std::move(*f);
  }
  return fields;
}

}  // namespace platform::update
