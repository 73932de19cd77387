#pragma once
// Keyed archives, the usual dictionary {"$archiver": "NSKeyedArchiver", "$version": 100000,
// "$top": {"root": UID}, "$objects": [...]} written as a binary property list. An object is archived as
// its class name and its fields (a JSON object): texts, data, dictionaries and lists become objects of
// their own in "$objects" (every value its own entry, even when equal to another), numbers and Booleans
// stay inline, null fields are left out. Unarchiving is always secure: the root must be of the class asked
// for, and nested objects may only be dictionaries, lists, texts, data and numbers.
#include <optional>
#include <string_view>

#include "platform/foundation/json.hpp"

namespace platform::update {

std::optional<Bytes> archivedDataWithRootObject(std::string_view className, const Json& fields);
// The root object's fields; none when the data is not such an archive or its root is of another class.
std::optional<Json> unarchivedObjectOfClass(std::string_view className, const Bytes& data);

}  // namespace platform::update
