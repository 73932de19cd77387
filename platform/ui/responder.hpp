#pragma once
// The responder: the base of views, view controllers, windows, the application and its delegates. Each
// is a runtime object, so code that knows only class names and selectors can reach it.
#include <memory>
#include <string>

#include "platform/runtime/runtime.hpp"

namespace platform::ui {

// The runtime class `name`, registered once under `superclass` (none: the root class). Subclasses of the
// classes below register theirs under the base's runtimeClass() and pass it to the base's constructor.
rt::ClassRef uiClass(const std::string& name, rt::ClassRef superclass);

class Responder : public rt::Object {
 public:
  explicit Responder(rt::ClassRef cls = nullptr);
  static rt::ClassRef runtimeClass();  // "UIResponder"

  // Where an action goes when this responder does not answer it.
  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }
  virtual bool canBecomeFirstResponder() const { return false; }
  // Becomes its window's first responder when it can and is in a window.
  virtual bool becomeFirstResponder() { return false; }
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }

  template <class T = Responder>
  std::shared_ptr<T> shared() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
};

}  // namespace platform::ui
