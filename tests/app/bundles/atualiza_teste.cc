// A stand-in for the update plug-in, built as a real plug-in bundle: its principal class "TallyAtualiza"
// logs its init and counts the checks it was asked for. (.cc keeps it out of the test program's sources.)
#include "platform/foundation/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace rt = platform::rt;

extern "C" rt::Class* TallyAtualizaTeste() {
  static rt::ClassRef cls = [] {
    auto c = rt::registerClass("TallyAtualiza");
    c->addMethod("init", [](rt::Object& self, const rt::Args&) -> rt::Value {
      platform::logPlain("[TallyAtualiza] init");
      return self.self();
    });
    c->addMethod("procurar", [](rt::Object& self, const rt::Args&) -> rt::Value {
      self.setStoredValue("procuras", self.storedValue("procuras").integer().value_or(0) + 1);
      return {};
    });
    return c;
  }();
  return cls.get();
}
