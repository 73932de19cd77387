// A stand-in for the menu-bar plug-in, built as a real plug-in bundle: its principal class "TallyMenuBar"
// records every selector it receives (with its argument and whether it came on the main thread) and
// answers "opcoes:" and "abrirVideo:" the way the plug-in does. A request carrying "__resposta" is
// answered with that value instead, so tests can make it answer what the plug-in never would.
// "recebidos" gives the record. (.cc keeps it out of the test program's sources.)
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace rt = platform::rt;
using platform::Json;

namespace {

void registrar(rt::Object& self, const char* seletor, const rt::Args& args) {
  Json arg = args.empty() || !args[0].json() ? Json() : *args[0].json();
  Json lista = self.storedValue("recebidos").json() ? *self.storedValue("recebidos").json() : Json::array();
  lista.push_back(Json{{"sel", seletor}, {"arg", arg}, {"principal", platform::isMainThread()}});
  self.setStoredValue("recebidos", rt::Value(lista));
}

const Json* pedido(const rt::Args& args) {
  const Json* j = args.empty() ? nullptr : args[0].json();
  return j && j->is_object() ? j : nullptr;
}

}  // namespace

extern "C" rt::Class* TallyMenuBarTeste() {
  static rt::ClassRef cls = [] {
    auto c = rt::registerClass("TallyMenuBar");
    c->addMethod("init", [](rt::Object& self, const rt::Args& args) -> rt::Value {
      registrar(self, "init", args);
      platform::UserDefaults::standard().registerDefaults(
          Json{{"macBarra", true}, {"macNotch", true}, {"macBarraTempo", true}, {"macNotchSempre", true}});
      return self.self();
    });
    c->addMethod("atualizar:", [](rt::Object& self, const rt::Args& args) -> rt::Value {
      registrar(self, "atualizar:", args);
      return {};
    });
    c->addMethod("opcoes:", [](rt::Object& self, const rt::Args& args) -> rt::Value {
      registrar(self, "opcoes:", args);
      const Json* p = pedido(args);
      if (p && p->contains("__resposta")) return rt::Value((*p)["__resposta"]);
      auto& d = platform::UserDefaults::standard();
      if (p) {
        if (auto b = platform::json::boolean(*p, "barra")) d.set("macBarra", *b);
        if (auto b = platform::json::boolean(*p, "notch")) d.set("macNotch", *b);
      }
      return rt::Value(Json{{"macBarra", d.boolean("macBarra")},
                            {"macNotch", d.boolean("macNotch")},
                            {"macBarraTempo", d.boolean("macBarraTempo")},
                            {"macNotchSempre", d.boolean("macNotchSempre")}});
    });
    c->addMethod("abrirVideo:", [](rt::Object& self, const rt::Args& args) -> rt::Value {
      registrar(self, "abrirVideo:", args);
      const Json* p = pedido(args);
      if (p && p->contains("__resposta")) return rt::Value((*p)["__resposta"]);
      if (!p || platform::json::text(*p, "codigo").value_or("").empty() ||
          platform::json::text(*p, "token").value_or("").empty())
        return rt::Value(Json{{"ok", false}, {"erro", "dados"}});
      return rt::Value(Json{{"ok", true}});
    });
    c->addMethod("recebidos",
                 [](rt::Object& self, const rt::Args&) -> rt::Value { return self.storedValue("recebidos"); });
    return c;
  }();
  return cls.get();
}
