#pragma once
// Property-list serialisation in the binary format ("bplist00") with libplist, for keyed archives. Values
// are JSON as in platform/foundation/plist.hpp (dict, array, string, integer, real, Boolean, data as a
// binary value), plus the UID of keyed archives written as {"CF$UID": n}, as the XML form of an archive
// shows it. A date reads as a real number of seconds since 2001.
#include <cstdint>
#include <optional>

#include "platform/foundation/json.hpp"

namespace platform::update {

enum class PropertyListFormat { XML = 100, Binary = 200 };

// The property list in binary `data`; none when it is not one or nests deeper than 128. (XML property
// lists are read by platform/foundation/plist.hpp.)
std::optional<Json> propertyListWithData(const Bytes& data);
// `plist` written in `format`; none when it holds something a property list cannot (null, a text with a
// NUL character, nesting deeper than 128).
std::optional<Bytes> dataWithPropertyList(const Json& plist, PropertyListFormat format);

Json uid(std::uint64_t value);
std::optional<std::uint64_t> uidValue(const Json& v);

}  // namespace platform::update
