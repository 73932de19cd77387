/*
 * Tests the runtime's dynamic object model. Classes are registered by name with a superclass, and
 * methods and class methods are added or replaced at run time and called through perform with
 * selector strings. The tests also cover key-value access over properties and dotted key paths,
 * per-class object factories, associated values and Value equality. ScopedClass registers a class
 * under a name unique to the test and unregisters it on destruction, because the class registry is
 * global and outlives each test.
 */
#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

namespace rt = platform::rt;

namespace {

// Each test registers its classes under fresh names and takes them out again.
struct ScopedClass {
  rt::ClassRef cls;
  ScopedClass(const std::string& name, rt::ClassRef super = nullptr) : cls(rt::registerClass(name, super)) {}
  ~ScopedClass() { rt::unregisterClass(cls->name()); }
  // Lets tests write c->method as if c were the class itself.
  rt::Class* operator->() const { return cls.get(); }
};

TEST(Runtime, LookupsThatFindNothingGiveNone) {
  EXPECT_EQ(rt::lookUpClass("NoSuchClass"), nullptr);
  ScopedClass c("RtPlain");
  rt::Id obj = c->allocInit();
  ASSERT_TRUE(obj);
  EXPECT_FALSE(obj->respondsTo("missing"));
  // Missing selectors and keys give a none Value rather than failing. An empty key and a key
  // containing a colon are not taken as property names either.
  EXPECT_TRUE(obj->perform("missing").isNone());
  EXPECT_TRUE(obj->valueForKey("missing").isNone());
  EXPECT_FALSE(obj->setValueForKey("missing", 1));
  EXPECT_TRUE(obj->valueForKeyPath("a.b.c").isNone());
  EXPECT_TRUE(obj->valueForKey("").isNone());
  EXPECT_TRUE(obj->valueForKey("with:colon").isNone());
}

TEST(Runtime, ClassesAreFoundByNameAndKnowTheirAncestry) {
  ScopedClass base("RtBase");
  ScopedClass sub("RtSub", base.cls);
  EXPECT_EQ(rt::lookUpClass("RtSub"), sub.cls);
  EXPECT_TRUE(sub->isSubclassOf(*base.cls));
  EXPECT_TRUE(sub->isSubclassOf(*rt::rootClass()));
  EXPECT_FALSE(base->isSubclassOf(*sub.cls));
  // Registering again gives the same class back.
  EXPECT_EQ(rt::registerClass("RtSub"), sub.cls);
  rt::Id obj = sub->allocInit();
  EXPECT_EQ(obj->className(), "RtSub");
  EXPECT_TRUE(obj->isKindOf(*base.cls));
}

TEST(Runtime, AddMethodOnlyWhenTheClassHasNoneOfItsOwn) {
  ScopedClass base("RtAddBase");
  ScopedClass sub("RtAddSub", base.cls);
  // Builds an implementation that returns the captured number, so each check can tell which
  // implementation ran.
  auto answer = [](int n) { return [n](rt::Object&, const rt::Args&) -> rt::Value { return n; }; };
  EXPECT_TRUE(base->addMethod("n", answer(1)));
  EXPECT_FALSE(base->addMethod("n", answer(2)));  // the class's own method stays
  // A subclass may add its own over an inherited one.
  EXPECT_TRUE(sub->addMethod("n", answer(3)));
  EXPECT_EQ(base->allocInit()->perform("n").integer(), 1);
  EXPECT_EQ(sub->allocInit()->perform("n").integer(), 3);
}

TEST(Runtime, ReplaceMethodGivesThePreviousImplementationBack) {
  ScopedClass c("RtReplace");
  // No own method: added, nothing given back.
  rt::Imp prev = c->replaceMethod("f", [](rt::Object&, const rt::Args&) -> rt::Value { return 1; });
  EXPECT_FALSE(prev);
  prev = c->replaceMethod("f", [](rt::Object&, const rt::Args&) -> rt::Value { return 2; });
  ASSERT_TRUE(prev);
  rt::Id obj = c->allocInit();
  // The returned implementation can be called on its own and still answers 1.
  EXPECT_EQ(prev(*obj, {}).integer(), 1);
  EXPECT_EQ(obj->perform("f").integer(), 2);
  // An own method without implementation: replaced, but nothing comes back.
  c->addMethod("g", nullptr);
  EXPECT_TRUE(c->hasOwnMethod("g"));
  // A method entry without an implementation does not count for respondsTo.
  EXPECT_FALSE(obj->respondsTo("g"));
  EXPECT_FALSE(c->replaceMethod("g", [](rt::Object&, const rt::Args&) -> rt::Value { return 3; }));
  EXPECT_EQ(obj->perform("g").integer(), 3);
}

TEST(Runtime, PerformFitsTheArgumentsToTheSelector) {
  ScopedClass c("RtArgs");
  c->addMethod("count", [](rt::Object&, const rt::Args& a) -> rt::Value { return static_cast<int>(a.size()); });
  c->addMethod("echo:", [](rt::Object&, const rt::Args& a) -> rt::Value { return a.at(0); });
  rt::Id obj = c->allocInit();
  // count receives no arguments although two were passed, and echo: gets none when called without
  // one, so the argument list follows the selector rather than the call.
  EXPECT_EQ(obj->perform("count", rt::Args{1, 2}).integer(), 0);
  EXPECT_TRUE(obj->perform("echo:").isNone());
  EXPECT_EQ(obj->perform("echo:", rt::Value(platform::Json{{"a", 1}})), rt::Value(platform::Json{{"a", 1}}));
}

TEST(Runtime, KeyValueCodingOverPropertiesAndKeyPaths) {
  ScopedClass app("RtApp");
  ScopedClass win("RtWin");
  app->addProperty("keyWindow");
  // A read-only property with a default value: it can be read, but setValueForKey is refused, as
  // checked below.
  app->addProperty("name", std::string("x"), /*readOnly=*/true);
  win->addProperty("title", std::string("untitled"));
  auto shared = app->allocInit();
  rt::WeakId weakShared = shared;  // the class must not keep its instance alive (a cycle)
  app->addClassMethod("sharedApplication",
                      [weakShared](rt::Object&, const rt::Args&) -> rt::Value { return weakShared.lock(); });

  rt::Id w = win->allocInit();
  EXPECT_EQ(w->valueForKey("title").text(), "untitled");
  EXPECT_TRUE(w->setValueForKey("title", "Tallyhop"));
  EXPECT_EQ(w->valueForKey("title").text(), "Tallyhop");
  EXPECT_FALSE(shared->setValueForKey("name", "y"));
  EXPECT_TRUE(shared->setValueForKey("keyWindow", w));

  // Class objects answer their class methods.
  EXPECT_TRUE(app.cls->respondsTo("sharedApplication"));
  EXPECT_FALSE(shared->respondsTo("sharedApplication"));
  // The path walks a class method, then two properties: sharedApplication returns the shared
  // instance, whose keyWindow is w, whose title was set above.
  EXPECT_EQ(app.cls->valueForKeyPath("sharedApplication.keyWindow.title").text(), "Tallyhop");
  // A step that is not an object ends the path.
  EXPECT_TRUE(app.cls->valueForKeyPath("sharedApplication.name.length").isNone());
}

TEST(Runtime, AssociatedObjectsAndFactories) {
  struct Native : rt::Object {
    using rt::Object::Object;
    int value = 42;
  };
  ScopedClass c("RtNative");
  // The factory receives the class actually being instantiated, which is why the subclass instance
  // below reports its own class name.
  c->setFactory([](const rt::ClassRef& cls) { return std::make_shared<Native>(cls); });
  ScopedClass sub("RtNativeSub", c.cls);
  rt::Id obj = sub->allocInit();
  auto native = std::dynamic_pointer_cast<Native>(obj);
  ASSERT_TRUE(native);  // the factory is inherited
  EXPECT_EQ(native->className(), "RtNativeSub");

  // The address of a static serves as the key, so it is distinct and stays the same for the whole
  // process.
  static const char key = 0;
  EXPECT_TRUE(obj->associated(&key).isNone());
  obj->setAssociated(&key, true);
  EXPECT_EQ(obj->associated(&key).boolean(), true);
  // Setting an empty Value removes the association.
  obj->setAssociated(&key, {});
  EXPECT_TRUE(obj->associated(&key).isNone());
}

TEST(Runtime, ValuesCompareObjectsByIdentity) {
  ScopedClass c("RtEq");
  rt::Id a = c->allocInit(), b = c->allocInit();
  EXPECT_EQ(rt::Value(a), rt::Value(a));
  EXPECT_FALSE(rt::Value(a) == rt::Value(b));
  // Lists compare element by element, and objects inside them still compare by identity.
  EXPECT_EQ(rt::Value(rt::Value::List{a, 1}), rt::Value(rt::Value::List{a, 1}));
  EXPECT_FALSE(rt::Value(1) == rt::Value(a));
  // A null object pointer becomes none, and a NaN does not count as a real value.
  EXPECT_TRUE(rt::Value(std::shared_ptr<rt::Object>()).isNone());
  EXPECT_FALSE(rt::Value(std::nan("")).real().has_value());
}

}  // namespace
