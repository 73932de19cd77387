#pragma once
// The standard comparator of version texts in an update feed: runs of digits compare as numbers, other
// runs as text, periods separate. "1.10" is newer than "1.9"; a trailing text run marks a pre-release,
// so "2.0b1" is older than "2.0", while a trailing number is a later release ("1.0.1" after "1.0").
#include <string_view>

namespace platform::update {

enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

class VersionComparator {
 public:
  virtual ~VersionComparator() = default;
  // Ascending when `a` is older than `b`, Descending when newer.
  virtual ComparisonResult compareVersion(std::string_view a, std::string_view b) const;
  // The shared default instance.
  static const VersionComparator& standard();
};

}  // namespace platform::update
