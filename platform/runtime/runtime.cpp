/*
 * Implements a small message-passing object model: values held in a variant, objects that point at
 * a class, and classes with instance and class method tables searched up the superclass chain.
 * Calls go through perform, which finds the nearest method and fits the arguments to the
 * selector's colon count. Key-value access turns a key into a getter selector or a "set…:"
 * selector, and properties keep their values in each object's stored map. A global registry maps
 * names to classes and is rooted at "NSObject", which answers "init".
 */
#include "platform/runtime/runtime.hpp"

#include <cctype>

namespace platform::rt {

// Any value that does not hold an object reads as null.
Id Value::object() const {
  if (const Id* o = std::get_if<Id>(&v_)) return *o;
  return nullptr;
}

// Each typed accessor converts the JSON payload; lists, objects and none give no value.
std::optional<bool> Value::boolean() const {
  if (const Json* j = json()) return json::asBool(*j);
  return std::nullopt;
}
std::optional<std::int64_t> Value::integer() const {
  if (const Json* j = json()) return json::asInteger(*j);
  return std::nullopt;
}
std::optional<double> Value::real() const {
  if (const Json* j = json()) return json::asReal(*j);
  return std::nullopt;
}
std::optional<std::string> Value::text() const {
  if (const Json* j = json()) return json::asText(*j);
  return std::nullopt;
}

bool Value::operator==(const Value& o) const {
  // Values of different kinds never compare equal; objects compare by identity, not content.
  if (v_.index() != o.v_.index()) return false;
  if (isNone()) return true;
  if (const Json* j = json()) return *j == *o.json();
  if (const List* l = list()) return *l == *o.list();
  return object() == o.object();
}

// Example: "setValue:forKey:" takes 2 arguments.
std::size_t argumentCount(std::string_view selector) {
  std::size_t n = 0;
  for (char c : selector)
    if (c == ':') ++n;
  return n;
}

// Example: "name" gives "setName:"; an empty key gives "set:".
std::string setterFor(std::string_view key) {
  std::string s = "set";
  if (!key.empty()) {
    s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    s.append(key.substr(1));
  }
  s.push_back(':');
  return s;
}

// ---- Object

Object::Object(ClassRef cls) : isa_(std::move(cls)) {}
Object::~Object() = default;

// An object with no class behaves as an instance of the root class.
ClassRef Object::objectClass() const { return isa_ ? isa_ : rootClass(); }

void Object::setRuntimeClass(ClassRef cls) { isa_ = std::move(cls); }

std::string Object::className() const {
  ClassRef c = objectClass();
  return c ? c->name() : std::string();
}

bool Object::isKindOf(const Class& cls) const {
  ClassRef c = objectClass();
  return c && c->isSubclassOf(cls);
}

std::optional<Method> Object::methodFor(std::string_view selector) const {
  ClassRef c = objectClass();
  if (!c) return std::nullopt;
  return c->instanceMethod(selector);
}

bool Object::respondsTo(std::string_view selector) const {
  auto m = methodFor(selector);
  return m && m->imp;
}

Value Object::perform(std::string_view selector, const Args& args) {
  auto m = methodFor(selector);
  if (!m || !m->imp) return {};
  // Like sending with a fixed argument list: missing arguments are none, extra ones are ignored.
  Args fitted = args;
  // Example: "setName:" performed with no arguments receives one none argument.
  fitted.resize(argumentCount(selector));
  return m->imp(*this, fitted);
}

Value Object::valueForKey(std::string_view key) {
  // A key with a colon is refused, so it can never name a selector that takes arguments.
  if (key.empty() || key.find(':') != std::string_view::npos) return {};
  return perform(key);
}

bool Object::setValueForKey(std::string_view key, Value value) {
  if (key.empty() || key.find(':') != std::string_view::npos) return false;
  std::string setter = setterFor(key);
  if (!respondsTo(setter)) return false;
  perform(setter, Args{std::move(value)});
  return true;
}

// Example: "owner.name" reads "owner", then "name" on its result; a non-object midway yields none.
// The object must be owned by a shared_ptr for shared_from_this.
Value Object::valueForKeyPath(std::string_view path) {
  Id current = shared_from_this();
  while (true) {
    std::size_t dot = path.find('.');
    Value v = current->valueForKey(path.substr(0, dot));
    if (dot == std::string_view::npos) return v;
    current = v.object();
    if (!current) return {};
    path.remove_prefix(dot + 1);
  }
}

void Object::setAssociated(const void* key, Value value) {
  std::lock_guard lock(mutex_);
  // Storing none removes the association instead of keeping an empty entry.
  if (value.isNone())
    associated_.erase(key);
  else
    associated_[key] = std::move(value);
}

Value Object::associated(const void* key) const {
  std::lock_guard lock(mutex_);
  auto it = associated_.find(key);
  return it == associated_.end() ? Value() : it->second;
}

Value Object::storedValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = stored_.find(key);
  return it == stored_.end() ? Value() : it->second;
}

void Object::setStoredValue(const std::string& key, Value value) {
  std::lock_guard lock(mutex_);
  stored_[key] = std::move(value);
}

// ---- Class

Class::Class(std::string name, ClassRef superclass) : name_(std::move(name)), superclass_(std::move(superclass)) {}

ClassRef Class::objectClass() const {
  // The class must be owned by a shared_ptr; const_cast only reaches shared_from_this.
  return std::static_pointer_cast<Class>(const_cast<Class*>(this)->shared_from_this());
}

bool Class::isSubclassOf(const Class& other) const {
  // A class counts as its own subclass; comparison is by identity along the superclass chain.
  for (const Class* c = this; c; c = c->superclass_.get())
    if (c == &other) return true;
  return false;
}

bool Class::addMethod(std::string_view selector, Imp imp, std::string types) {
  std::lock_guard lock(methodsMutex_);
  // Only this class's own table is checked, so a subclass can override an inherited selector, but
  // an existing entry is never replaced.
  if (methods_.find(selector) != methods_.end()) return false;
  methods_.emplace(std::string(selector), Method{std::move(imp), std::move(types)});
  return true;
}

Imp Class::replaceMethod(std::string_view selector, Imp imp, std::string types) {
  std::lock_guard lock(methodsMutex_);
  auto it = methods_.find(selector);
  if (it == methods_.end()) {
    // When absent, the method is installed and an empty Imp returned; otherwise only the
    // implementation is swapped, keeping the old type string.
    methods_.emplace(std::string(selector), Method{std::move(imp), std::move(types)});
    return {};
  }
  Imp previous = std::move(it->second.imp);
  it->second.imp = std::move(imp);
  return previous;
}

bool Class::hasOwnMethod(std::string_view selector) const {
  std::lock_guard lock(methodsMutex_);
  return methods_.find(selector) != methods_.end();
}

std::optional<Method> Class::instanceMethod(std::string_view selector) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    // Each class is locked only while its own table is searched; the nearest class wins and a copy
    // of its entry is returned.
    std::lock_guard lock(c->methodsMutex_);
    auto it = c->methods_.find(selector);
    if (it != c->methods_.end()) return it->second;
  }
  return std::nullopt;
}

bool Class::instancesRespondTo(std::string_view selector) const {
  auto m = instanceMethod(selector);
  // An entry with an empty implementation counts as not responding.
  return m && m->imp;
}

bool Class::addClassMethod(std::string_view selector, Imp imp, std::string types) {
  std::lock_guard lock(methodsMutex_);
  if (classMethods_.find(selector) != classMethods_.end()) return false;
  classMethods_.emplace(std::string(selector), Method{std::move(imp), std::move(types)});
  return true;
}

std::optional<Method> Class::classMethod(std::string_view selector) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    std::lock_guard lock(c->methodsMutex_);
    auto it = c->classMethods_.find(selector);
    if (it != c->classMethods_.end()) return it->second;
  }
  return std::nullopt;
}

// Messages sent to a class object resolve to class methods.
std::optional<Method> Class::methodFor(std::string_view selector) const { return classMethod(selector); }

void Class::addProperty(const std::string& key, Value initial, bool readOnly) {
  addMethod(key, [key, initial](Object& self, const Args&) -> Value {
    Value v = self.storedValue(key);
    // The initial value is returned until something is stored, and again after none is stored.
    return v.isNone() ? initial : v;
  });
  if (!readOnly)
    addMethod(setterFor(key), [key](Object& self, const Args& args) -> Value {
      // A setter called without an argument stores none, which restores the initial value.
      self.setStoredValue(key, args.empty() ? Value() : args[0]);
      return {};
    });
}

void Class::setFactory(Factory f) {
  std::lock_guard lock(methodsMutex_);
  factory_ = std::move(f);
}

Class::Factory Class::factory() const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    std::lock_guard lock(c->methodsMutex_);
    if (c->factory_) return c->factory_;
  }
  return {};
}

Id Class::alloc() {
  ClassRef self = objectClass();
  // The factory, possibly inherited, receives the allocating class, so a subclass gets instances
  // of itself.
  if (Factory f = factory()) return f(self);
  return std::make_shared<Object>(self);
}

Id Class::allocInit() {
  Id obj = alloc();
  if (!obj) return nullptr;
  // init's result replaces the allocated object; an init that returns no object yields null.
  return obj->perform("init").object();
}

// ---- Registry

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, ClassRef, std::less<>> classes;
  ClassRef root;
  Registry() {
    root = std::make_shared<Class>("NSObject", nullptr);
    root->addMethod(
        "init", [](Object& self, const Args&) -> Value { return self.self(); }, "@@:");
    classes.emplace("NSObject", root);
  }
};
Registry& registry() {
  static Registry* r = new Registry();  // lives for the process: classes outlast static destructors
  return *r;
}
}  // namespace

ClassRef rootClass() { return registry().root; }

ClassRef registerClass(const std::string& name, ClassRef superclass) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  // An existing name returns the registered class and ignores the superclass given.
  if (it != r.classes.end()) return it->second;
  auto cls = std::make_shared<Class>(name, superclass ? std::move(superclass) : r.root);
  r.classes.emplace(name, cls);
  return cls;
}

bool registerClassObject(const ClassRef& cls) {
  if (!cls) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Fails when the name is already taken, keeping the earlier class.
  return r.classes.emplace(cls->name(), cls).second;
}

ClassRef lookUpClass(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

void unregisterClass(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  // The root class is never removed; objects and subclasses still holding the class keep it alive.
  if (it != r.classes.end() && it->second != r.root) r.classes.erase(it);
}

}  // namespace platform::rt
