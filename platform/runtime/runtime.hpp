#pragma once
// A small dynamic object runtime: classes registered by name, instances, selectors as text, methods as
// closures that can be added or replaced at run time, key-value coding over methods and declared
// properties, and associated objects. It lets code reach objects it has no type for ("by class name and
// selector"), the way the plug-ins and the window system are spoken to. Every lookup that finds nothing
// gives none; nothing here throws.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/json.hpp"

namespace platform::rt {

class Object;
class Class;
using Id = std::shared_ptr<Object>;
using WeakId = std::weak_ptr<Object>;
using ClassRef = std::shared_ptr<Class>;

// What crosses a dynamic call: nothing, a JSON value, an object, or a list of values.
class Value {
 public:
  using List = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(Json j) : v_(std::move(j)) {}
  Value(bool b) : v_(Json(b)) {}
  Value(int i) : v_(Json(i)) {}
  Value(std::int64_t i) : v_(Json(i)) {}
  Value(std::uint64_t i) : v_(Json(i)) {}
  Value(double d) : v_(Json(d)) {}
  Value(const char* s) : v_(Json(s)) {}
  Value(std::string s) : v_(Json(std::move(s))) {}
  template <class T>
  requires std::is_base_of_v<Object, T> Value(std::shared_ptr<T> o) {
    if (o) v_ = Id(std::move(o));
  }
  Value(List l) : v_(std::move(l)) {}

  bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
  explicit operator bool() const { return !isNone(); }

  const Json* json() const { return std::get_if<Json>(&v_); }
  Id object() const;
  template <class T>
  std::shared_ptr<T> as() const {
    return std::dynamic_pointer_cast<T>(object());
  }
  const List* list() const { return std::get_if<List>(&v_); }

  // Typed reads with the JSON rules (non-finite or mistyped numbers read as none).
  std::optional<bool> boolean() const;
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;
  std::optional<std::string> text() const;

  // Objects compare by identity, JSON by value, lists element by element.
  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, Json, Id, List> v_;
};

using Args = std::vector<Value>;
// A method's implementation: receives the receiver and the arguments (one per ':' of the selector).
using Imp = std::function<Value(Object& self, const Args& args)>;

struct Method {
  Imp imp;
  std::string types;  // type encoding, kept as given
};

// Number of arguments a selector takes (its colons).
std::size_t argumentCount(std::string_view selector);
// The setter selector for a key: "title" -> "setTitle:".
std::string setterFor(std::string_view key);

class Object : public std::enable_shared_from_this<Object> {
 public:
  // An instance of `cls`; none means the root class.
  explicit Object(ClassRef cls = nullptr);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The object's class (for a class object: the class itself).
  virtual ClassRef objectClass() const;
  std::string className() const;
  bool isKindOf(const Class& cls) const;

  bool respondsTo(std::string_view selector) const;
  // Sends a selector; none when the object does not respond or the argument count does not fit.
  Value perform(std::string_view selector, const Args& args = {});
  Value perform(std::string_view selector, Value arg) { return perform(selector, Args{std::move(arg)}); }

  // Key-value coding: the getter method named `key`, else none. The setter is "set<Key>:".
  Value valueForKey(std::string_view key);
  bool setValueForKey(std::string_view key, Value value);
  // "a.b.c": every step but the last must give an object.
  Value valueForKeyPath(std::string_view path);

  // Associated objects, keyed by address.
  void setAssociated(const void* key, Value value);
  Value associated(const void* key) const;

  // Storage behind declared properties (Class::addProperty).
  Value storedValue(const std::string& key) const;
  void setStoredValue(const std::string& key, Value value);

  Id self() { return shared_from_this(); }

 protected:
  // The method a selector reaches on this object (instance methods; class methods for class objects).
  virtual std::optional<Method> methodFor(std::string_view selector) const;
  void setRuntimeClass(ClassRef cls);

 private:
  ClassRef isa_;
  mutable std::mutex mutex_;
  std::map<const void*, Value> associated_;
  std::map<std::string, Value, std::less<>> stored_;
};

class Class : public Object {
 public:
  using Factory = std::function<Id(const ClassRef& cls)>;

  Class(std::string name, ClassRef superclass);
  ClassRef objectClass() const override;

  const std::string& name() const { return name_; }
  ClassRef superclass() const { return superclass_; }
  bool isSubclassOf(const Class& other) const;  // itself included

  // Adds an instance method; false when this class already has its own method of that name (one
  // inherited from a superclass does not count).
  bool addMethod(std::string_view selector, Imp imp, std::string types = {});
  // Replaces this class's own method and gives back its previous implementation; when the class has
  // none of its own, adds the method and gives back an empty implementation.
  Imp replaceMethod(std::string_view selector, Imp imp, std::string types = {});
  bool hasOwnMethod(std::string_view selector) const;
  // Instance method, searched up the superclass chain.
  std::optional<Method> instanceMethod(std::string_view selector) const;
  bool instancesRespondTo(std::string_view selector) const;

  // Class methods (what key-value coding and selectors reach on the class object).
  bool addClassMethod(std::string_view selector, Imp imp, std::string types = {});
  std::optional<Method> classMethod(std::string_view selector) const;

  // A stored property: a getter `key` and, unless read-only, a setter "set<Key>:" over the instance's
  // storage. `initial` is what the getter gives before anything was set.
  void addProperty(const std::string& key, Value initial = {}, bool readOnly = false);

  // How instances are made (inherited by subclasses that set none); default: a plain Object.
  void setFactory(Factory f);
  // A new, uninitialised instance (alloc).
  Id alloc();
  // alloc, then "init"; the object that init answers (none when it answers no object).
  Id allocInit();

 protected:
  std::optional<Method> methodFor(std::string_view selector) const override;

 private:
  Factory factory() const;
  std::string name_;
  ClassRef superclass_;
  mutable std::mutex methodsMutex_;
  std::map<std::string, Method, std::less<>> methods_;
  std::map<std::string, Method, std::less<>> classMethods_;
  Factory factory_;
};

// The root class ("NSObject"), always registered; its "init" answers the receiver.
ClassRef rootClass();
// Registers a class under `name` (idempotent: an existing class of that name is given back as it is).
// A superclass of none means the root class.
ClassRef registerClass(const std::string& name, ClassRef superclass = nullptr);
// Puts a class made apart (a Class constructed directly) into the name table under its own name; false
// when the name is taken. A model that stands for a system class keeps its own class object this way.
bool registerClassObject(const ClassRef& cls);
// The class registered under `name`, or none.
ClassRef lookUpClass(std::string_view name);
// Takes a class out of the name table (tests); its instances keep working.
void unregisterClass(std::string_view name);

}  // namespace platform::rt
