// The argument domain of the standard user defaults: "-key value" pairs of the command line.
#include <gtest/gtest.h>

#include "platform/foundation/defaults.hpp"
#include "tests/support/test_support.hpp"

namespace {

using platform::Json;
using platform::UserDefaults;

// The parse keeps only "-key value" pairs. "--page-stdio" gets no entry, and "-solto" is dropped
// because no value follows it. "YES", "NO" and "true" become booleans, and "42", "1.5" and "-3"
// become numbers. "-3" is taken as the value of "-neg", not as a key. "1e400" overflows a double
// and stays a string.
TEST(ArgumentDomain, PairsOfTheCommandLineBecomeTypedValues) {
  Json d = UserDefaults::argumentDomainFrom({"prog", "--page-stdio", "-macSimular", "YES", "-macPrints", "/tmp/a b",
                                             "-n", "42", "-x", "1.5", "-no", "NO", "-t", "true", "-big", "1e400",
                                             "-neg", "-3", "-solto"});
  EXPECT_EQ(d, (Json{{"macSimular", true}, {"macPrints", "/tmp/a b"}, {"n", 42}, {"x", 1.5}, {"no", false},
                     {"t", true}, {"big", "1e400"}, {"neg", -3}}));
  // An argument list holding only the program name, or nothing at all, gives an empty object.
  EXPECT_EQ(UserDefaults::argumentDomainFrom({"prog"}), Json::object());
  EXPECT_EQ(UserDefaults::argumentDomainFrom({}), Json::object());
}

// The argument domain beats both stored and registered values of the standard defaults, but a
// suite keeps its own stored value. Clearing the domain with nullptr brings back the stored
// "disco" and the registered true.
TEST(ArgumentDomain, WinsOverStoredAndRegisteredValuesOfTheStandardDefaultsOnly) {
  testing_support::ScopedHome home;
  auto& d = UserDefaults::standard();
  d.registerDefaults(Json{{"argTesteRegistrado", true}});
  d.set("argTesteGuardado", "disco");
  auto suite = UserDefaults::suite("grupo.teste");
  suite->set("argTesteGuardado", "suite");
  Json args{{"argTesteGuardado", "linha"}, {"argTesteRegistrado", false}};
  UserDefaults::setArgumentDomainForTesting(&args);
  EXPECT_EQ(d.string("argTesteGuardado"), "linha");
  EXPECT_FALSE(d.boolean("argTesteRegistrado"));
  EXPECT_EQ(suite->string("argTesteGuardado"), "suite");
  UserDefaults::setArgumentDomainForTesting(nullptr);
  EXPECT_EQ(d.string("argTesteGuardado"), "disco");
  EXPECT_TRUE(d.boolean("argTesteRegistrado"));
}

}  // namespace
