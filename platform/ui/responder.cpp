/*
 * Registers runtime classes once by name; a responder built without a class gets the UIResponder
 * one.
 */
#include "platform/ui/responder.hpp"

namespace platform::ui {

rt::ClassRef uiClass(const std::string& name, rt::ClassRef superclass) {
  // A name that is already registered returns its class, so repeated calls never register twice.
  if (rt::ClassRef existing = rt::lookUpClass(name)) return existing;
  return rt::registerClass(name, std::move(superclass));
}

rt::ClassRef Responder::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIResponder", nullptr);
  return cls;
}

Responder::Responder(rt::ClassRef cls) : rt::Object(cls ? std::move(cls) : runtimeClass()) {}

}  // namespace platform::ui
