#pragma once
// XML property lists (Info.plist and the like), read with libxml2 into JSON: dict -> object, array ->
// array, string/date -> text, integer, real, true/false, data -> binary. Nothing outside the document is
// fetched or expanded (no network, no external entities).
#include <optional>
#include <string_view>

#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"

namespace platform {

// None when the text is not a property list, a value is malformed (an integer out of range, a real that
// is not finite, bad base64) or the nesting is deeper than 128.
std::optional<Json> parsePropertyList(std::string_view xml);
// The file's property list (at most 4 MiB), or none.
std::optional<Json> readPropertyList(const fs::path& path);

}  // namespace platform
