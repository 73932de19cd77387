/*
 * Chooses which update the updater offers, with notes trimmed to what is newer than the running
 * build, and schedules checks. The "init" method runs iniciar, which builds and starts the
 * controller with this object as both delegates, watches whether a check is possible, and runs a
 * quiet check at start and on each activation. procurar starts the user's check or leaves it
 * pending in pedido until the observation sees checks allowed. bestValidUpdateInFeed picks the
 * newest eligible item, then soAsQueFaltam and trocandoNotas rewrite its notes.
 */
#include "update/tally_atualiza.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/update/binary_plist.hpp"
#include "platform/update/version_comparator.hpp"

namespace tally {

namespace rt = platform::rt;
namespace up = platform::update;

namespace {

// The twelve decimal digits of the first "(dddddddddddd)" in the line, or none. Digits are those of any
// script, as a regular expression's \d takes them.
std::optional<std::string_view> dozeDigitos(std::string_view linha) {
  // U8_NEXT moves i past one whole code point and yields a negative value for malformed bytes,
  // which ends the run; offsets stay in bytes, so digits outside ASCII make the match longer than
  // twelve bytes.
  const auto* s = reinterpret_cast<const uint8_t*>(linha.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(linha.size(), INT32_MAX));
  for (int32_t abre = 0; abre < n; ++abre) {
    if (s[abre] != '(') continue;
    int32_t i = abre + 1;
    int digitos = 0;
    while (digitos < 12 && i < n) {
      UChar32 c;
      U8_NEXT(s, i, n, c);
      if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) break;
      ++digitos;
    }
    // Exactly twelve digits then ")": with thirteen digits the loop stops after twelve, the next
    // byte is a digit, and the search goes on from the next "(".
    if (digitos == 12 && i < n && s[i] == ')') return linha.substr(abre + 1, i - abre - 1);
  }
  return std::nullopt;
}

// Every run of three or more line feeds becomes two.
std::string semQuebrasTriplas(const std::string& texto) {
  std::string saida;
  saida.reserve(texto.size());
  std::size_t seguidas = 0;
  for (char c : texto) {
    // Counts the line feeds in the current run, so "a\n\n\n\nb" becomes "a\n\nb"; a "\r" resets
    // the count, so "\r\n" pairs are never dropped.
    seguidas = c == '\n' ? seguidas + 1 : 0;
    if (seguidas <= 2) saida.push_back(c);
  }
  return saida;
}

}  // namespace

rt::ClassRef TallyAtualiza::classe() {
  // Built once, on the first call; every later call returns the same class.
  static rt::ClassRef cls = [] {
    auto c = rt::registerClass("TallyAtualiza");
    c->setFactory([](const rt::ClassRef& self) { return std::make_shared<TallyAtualiza>(self); });
    c->addMethod("init", [](rt::Object& self, const rt::Args&) -> rt::Value {
      static_cast<TallyAtualiza&>(self).iniciar();
      return self.self();
    });
    c->addMethod("procurar", [](rt::Object& self, const rt::Args&) -> rt::Value {
      static_cast<TallyAtualiza&>(self).procurar();
      return {};
    });
    return c;
  }();
  return cls;
}

TallyAtualiza::TallyAtualiza(rt::ClassRef cls) : rt::Object(cls ? std::move(cls) : classe()) {}

void TallyAtualiza::iniciar() {
  auto eu = std::static_pointer_cast<TallyAtualiza>(self());
  // Callbacks hold only this weak reference and lock it on each call, so they do nothing once the
  // object is gone.
  std::weak_ptr<TallyAtualiza> fraco = eu;
  controle = std::make_unique<up::StandardUpdaterController>(false, std::weak_ptr<up::UpdaterDelegate>(eu),
                                                             std::weak_ptr<up::StandardUserDriverDelegate>(eu));
  controle->updater().setAutomaticallyDownloadsUpdates(true);
  controle->startUpdater();
  // When checks become possible, a pending user check goes to the main queue, where procurar tests
  // canCheckForUpdates again before starting it.
  obs = controle->updater().observeCanCheckForUpdates([fraco](bool) {
    auto self = fraco.lock();
    if (self && self->pedido && self->controle->updater().canCheckForUpdates())
      platform::DispatchQueue::main().async([self] { self->procurar(); });
  });
  procurarQuieto();
  platform::NotificationCenter::defaultCenter().addObserver(
      "NSApplicationDidBecomeActiveNotification", {}, platform::NotificationCenter::Delivery::MainQueue,
      [fraco](const platform::Notification&) {
        if (auto self = fraco.lock()) self->procurarQuieto();
      });
}

void TallyAtualiza::procurarQuieto() {
  double agora = platform::nowMs() / 1000.0;
  auto& padroes = platform::UserDefaults::standard();
  double ultima = padroes.real(kTallyAtualizaUltimaProcura);
  // A stored time in the future (the clock was set back) waits until it is 300 s in the past.
  if (!(agora - ultima >= kIntervaloDaProcuraQuieta)) return;
  auto& atualizador = controle->updater();
  if (!atualizador.canCheckForUpdates()) return;
  // Stored only when a check is about to start, so a refused one does not delay the next. With
  // 1000 saved, a call at 1200 returns (200 < 300); one at 1300 checks and saves 1300.
  padroes.set(kTallyAtualizaUltimaProcura, agora);
  atualizador.checkForUpdatesInBackground();
}

void TallyAtualiza::procurar() {
  // A check that cannot start now is remembered in pedido for the observation set up in iniciar.
  if (controle->updater().canCheckForUpdates()) {
    pedido = false;
    controle->checkForUpdates({});
  } else {
    pedido = true;
  }
}

std::optional<up::FeedItem> TallyAtualiza::bestValidUpdateInFeed(const up::Feed& feed, up::Updater&) {
  const auto& comparador = up::VersionComparator::standard();
  auto principal = platform::Bundle::main();
  auto build = principal ? platform::json::text(principal->infoDictionary(), "CFBundleVersion") : std::nullopt;
  if (!build) return std::nullopt;
  const up::FeedItem* melhor = nullptr;
  for (const auto& item : feed.items) {
    if (item.isDeltaUpdate() || !item.minimumSystemVersionIsOK() || !item.maximumSystemVersionIsOK()) continue;
    // Descending means the item's version is above the running build, so only strictly newer items
    // remain.
    if (comparador.compareVersion(item.version, *build) != up::ComparisonResult::Descending) continue;
    // Only a strictly higher version replaces the best so far; among equal versions the first in
    // the feed stays.
    if (!melhor || comparador.compareVersion(melhor->version, item.version) == up::ComparisonResult::Ascending)
      melhor = &item;
  }
  if (!melhor || !melhor->releaseNotes) return std::nullopt;
  const std::string& notas = *melhor->releaseNotes;
  std::string corte = soAsQueFaltam(notas, *build);
  if (corte == notas) return std::nullopt;
  return trocandoNotas(*melhor, notas, corte);
}

std::string TallyAtualiza::soAsQueFaltam(std::string_view notas, std::string_view desde) {
  std::string saida;
  saida.reserve(notas.size());
  bool manter = true;
  bool primeira = true;
  std::size_t inicio = 0;
  for (;;) {
    std::size_t fim = notas.find('\n', inicio);
    std::string_view linha = notas.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio);
    // A "**" line with a twelve-digit tag opens a section kept only if the tag sorts after desde
    // as a byte string; a "[" line starts keeping again; other lines follow the last decision.
    // With desde "100000000005", a section headed "**(100000000004)**" is dropped up to the next
    // such heading or "[" line.
    std::optional<std::string_view> data = linha.starts_with("**") ? dozeDigitos(linha) : std::nullopt;
    if (data)
      manter = *data > desde;
    else if (linha.starts_with("["))
      manter = true;
    if (manter) {
      if (!primeira) saida.push_back('\n');
      saida.append(linha);
      primeira = false;
    }
    if (fim == std::string_view::npos) break;
    inicio = fim + 1;
  }
  return semQuebrasTriplas(saida);
}

std::optional<up::FeedItem> TallyAtualiza::trocandoNotas(const up::FeedItem& item, const std::string& de,
                                                         const std::string& para) {
  auto arquivo = item.archivedData();
  if (!arquivo) return std::nullopt;
  auto lista = up::propertyListWithData(*arquivo);
  if (!lista || !lista->is_object()) return std::nullopt;
  // Only a top-level dictionary with an "$objects" array can be rewritten; any other shape gives
  // none.
  auto objetos = lista->find("$objects");
  if (objetos == lista->end() || !objetos->is_array()) return std::nullopt;
  platform::Json novos = platform::Json::array();
  // Every string element equal to the old notes becomes the new notes; other elements are copied
  // unchanged.
  for (const auto& o : *objetos) novos.push_back(o.is_string() && o.get_ref<const std::string&>() == de ? platform::Json(para) : o);
  (*lista)["$objects"] = std::move(novos);
  auto escrito = up::dataWithPropertyList(*lista, up::PropertyListFormat::Binary);
  if (!escrito) return std::nullopt;
  auto copia = up::FeedItem::unarchive(*escrito);
  // The rebuilt item must decode and carry exactly the new notes, or none is returned.
  if (!copia || copia->releaseNotes != para) return std::nullopt;
  return copia;
}

}  // namespace tally
