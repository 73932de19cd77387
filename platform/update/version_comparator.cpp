#include "platform/update/version_comparator.hpp"

#include <optional>

namespace platform::update {

namespace {

enum class Kind { Number, Text, Period };

struct Part {
  Kind kind;
  std::string_view text;
};

Kind kindOf(char c) {
  if (c >= '0' && c <= '9') return Kind::Number;
  if (c == '.') return Kind::Period;
  return Kind::Text;
}

// The parts of a version text, one at a time: a comparison reads only as far as it needs and keeps
// nothing, however long the texts are.
class Parts {
 public:
  explicit Parts(std::string_view v) : v_(v) {}
  std::optional<Part> next() {
    if (i_ >= v_.size()) return std::nullopt;
    Kind k = kindOf(v_[i_]);
    std::size_t j = i_ + 1;
    // Each period is a part of its own, so "1..2" does not read as "1.2".
    if (k != Kind::Period)
      while (j < v_.size() && kindOf(v_[j]) == k) ++j;
    Part p{k, v_.substr(i_, j - i_)};
    i_ = j;
    return p;
  }

 private:
  std::string_view v_;
  std::size_t i_ = 0;
};

ComparisonResult fromInt(int c) {
  return c < 0 ? ComparisonResult::Ascending : c > 0 ? ComparisonResult::Descending : ComparisonResult::Same;
}

// Digit runs of any length, without converting (no overflow): leading zeros dropped, then the longer run
// is the larger number, then digit by digit.
int compareNumbers(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    std::size_t z = s.find_first_not_of('0');
    return z == std::string_view::npos ? std::string_view() : s.substr(z);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compareParts(const Part& a, const Part& b) {
  if (a.kind == b.kind) {
    if (a.kind == Kind::Number) return compareNumbers(a.text, b.text);
    if (a.kind == Kind::Text) return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
    return 0;
  }
  // A text run against anything else: the text is the pre-release, so older.
  if (a.kind == Kind::Text) return -1;
  if (b.kind == Kind::Text) return 1;
  // A number against a period: the number is newer ("1.1" after "1..").
  return a.kind == Kind::Number ? 1 : -1;
}

}  // namespace

ComparisonResult VersionComparator::compareVersion(std::string_view a, std::string_view b) const {
  Parts pa(a), pb(b);
  for (;;) {
    std::optional<Part> x = pa.next(), y = pb.next();
    if (x && y) {
      if (int c = compareParts(*x, *y)) return fromInt(c);
      continue;
    }
    if (!x && !y) return ComparisonResult::Same;
    // One is longer: its next part decides. A text run makes it a pre-release of the shorter one; a
    // number or a period makes it a later release.
    bool aLonger = x.has_value();
    bool longerIsNewer = (aLonger ? x->kind : y->kind) != Kind::Text;
    return fromInt(aLonger == longerIsNewer ? 1 : -1);
  }
}

const VersionComparator& VersionComparator::standard() {
  static const VersionComparator* c = new VersionComparator;
  return *c;
}

}  // namespace platform::update
