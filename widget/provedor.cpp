/*
 * Answers the host's three requests: the placeholder and the preview snapshot show the sample
 * record, a real snapshot reads the stored record and projects it to now without the network, and
 * a timeline first refreshes from the server and then builds entries from the stored record. Each
 * request first checks whether the bundle on disk was replaced.
 */
#include "widget/provedor.hpp"

#include "platform/dispatch/clock.hpp"
#include "widget/timeline.hpp"
#include "widget/widget_foco.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/fora.hpp"
#include "widgetdata/projecao.hpp"
#include "widgetdata/servidor.hpp"

namespace tally {

TallyWidgetDados dadosDeExemplo() { return dadosDeExemplo(idiomaPreferido()); }

TallyWidgetDados dadosDeExemplo(std::string_view idioma) {
  std::string_view letras = "STQQSSD";
  std::string chacara = "Minha chácara";
  if (idioma == "es") {
    letras = "LMMJVSD";
    chacara = "Mi chacra";
  } else if (idioma == "en") {
    letras = "MTWTFSS";
    chacara = "My farm";
  }
  TallyWidgetDados d;
  d.idioma = std::string(idioma);
  d.hojeMin = 75;
  d.metaMin = 120;
  d.streak = 7;
  d.semana = {32, 0, 75, 48, 110, 64, 75};
  // Each one-letter weekday label becomes its own string, one per `semana` value.
  for (char c : letras) d.semanaRot.emplace_back(1, c);
  d.semanaMin = 404;
  d.chacara = chacara;
  d.vivas = 43;
  d.sementes = 62;
  d.torneioDias = 16;
  d.mundo = 0;
  d.cidade = "";
  d.cidadePecas = 0;
  d.terrenoPecas = 0;
  d.atualizado = 0;
  d.semConta = false;
  d.focoPausado = false;
  return d;
}

bool pedeResumo(const TallyWidgetDados& d, double agoraMs) { return !d.semConta && agoraMs - d.atualizado >= 300000.0; }

Entrada Provedor::placeholder(const Contexto&) const {
  sairSeAtualizado();
  return {platform::nowMs(), dadosDeExemplo()};
}

void Provedor::getSnapshot(const Contexto& context, std::function<void(Entrada)> completion) const {
  sairSeAtualizado();
  double data = platform::nowMs();
  if (context.isPreview) {
    completion({data, dadosDeExemplo()});
    return;
  }
  TallyWidgetDados d = lerDados();
  auto fora = lerForaJson();
  // Each step reads the clock for itself, as the record is brought to the present.
  d = mesclarFocoDeFora(d, fora, platform::nowMs());
  d = somarMinutosDoFoco(d, platform::nowMs());
  d = virarDia(d, platform::nowMs());
  d = avancarFase(d, platform::nowMs());
  completion({data, std::move(d)});
}

void Provedor::getTimeline(const Contexto&, std::function<void(Linha)> completion) const {
  sairSeAtualizado();
  bool comResumo = pedeResumo(lerDados(), platform::nowMs());
  // Whether to ask for the summary is decided from the stored record before the refresh; the
  // timeline is built after the refresh whatever its result.
  atualizarDoServidor(comResumo, [completion = std::move(completion)](bool) { montarTimeline(completion); });
}

}  // namespace tally
