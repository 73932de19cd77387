// The WebKit keeper with stand-ins for the process list and the two calls it finds by name; and, with
// the system's own, off on Linux.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/shell/vigia_webkit.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "tests/support/test_support.hpp"

namespace {

// What the stand-ins answer; one test at a time.
struct Sistema {
  std::int32_t eu = 500;
  std::vector<std::int32_t> pids;
  int listados = -2;  // what the listing answers; -2: the number of pids
  std::map<std::int32_t, std::int32_t> responsavel;
  std::map<std::int32_t, std::string> caminho;
  std::map<std::int32_t, int> resultado;  // proc_set_dirty's answer (0 when absent)
  std::vector<std::int32_t> marcados;
  std::vector<std::string> procurados;
  bool comResponsavel = true, comMarcar = true;
};
Sistema* gSistema = nullptr;

std::int32_t responsavelPor(std::int32_t p) {
  auto it = gSistema->responsavel.find(p);
  return it == gSistema->responsavel.end() ? gSistema->eu : it->second;
}
int marcarSujo(std::int32_t p, bool sujo) {
  EXPECT_TRUE(sujo);
  gSistema->marcados.push_back(p);
  auto it = gSistema->resultado.find(p);
  return it == gSistema->resultado.end() ? 0 : it->second;
}

class VigiaTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    tally::esquecerVigiaWebKitParaTestes();
    gSistema = &s;
    tally::SistemaDoVigia v;
    v.proprioPid = [] { return gSistema->eu; };
    v.listarPids = [](std::int32_t* buffer, int bytes) {
      int cabem = bytes / 4;
      int n = 0;
      for (auto p : gSistema->pids)
        if (n < cabem) buffer[n++] = p;
      return gSistema->listados == -2 ? static_cast<int>(gSistema->pids.size()) : gSistema->listados;
    };
    v.caminhoDoPid = [](std::int32_t p, char* buffer, std::uint32_t tamanho) {
      auto it = gSistema->caminho.find(p);
      if (it == gSistema->caminho.end() || it->second.size() + 1 > tamanho) return 0;
      std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
      return static_cast<int>(it->second.size());
    };
    v.simbolo = [](const char* nome) -> void* {
      gSistema->procurados.emplace_back(nome);
      if (std::string(nome) == "responsibility_get_pid_responsible_for_pid")
        return gSistema->comResponsavel ? reinterpret_cast<void*>(&responsavelPor) : nullptr;
      if (std::string(nome) == "proc_set_dirty")
        return gSistema->comMarcar ? reinterpret_cast<void*>(&marcarSujo) : nullptr;
      return nullptr;
    };
    tally::definirSistemaDoVigia(std::move(v));
  }
  void TearDown() override {
    tally::esquecerVigiaWebKitParaTestes();
    gSistema = nullptr;
    HomeAndClockTest::TearDown();
  }

  void webkit(std::int32_t p, const std::string& servico = "com.apple.WebKit.WebContent") {
    s.pids.push_back(p);
    s.caminho[p] = "/System/Library/Frameworks/WebKit.framework/XPCServices/" + servico + ".xpc/Contents/MacOS/" + servico;
  }
  static std::string linha(std::int32_t p, const std::string& nome, int r) {
    return "WebKit " + std::to_string(p) + " (" + nome + ") fora da saída ociosa: " + std::to_string(r);
  }

  Sistema s;
};

TEST_F(VigiaTest, OffOnLinuxWithTheSystemsOwnLookups) {
  tally::esquecerVigiaWebKitParaTestes();  // no stand-ins
  tally::iniciarVigiaWebKit();
  EXPECT_FALSE(tally::vigiaWebKitLigado());
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(VigiaTest, OffWhenEitherCallIsMissingAndTheLookupsAreNotRepeated) {
  for (bool semResponsavel : {true, false}) {
    SCOPED_TRACE(semResponsavel);
    s = Sistema{};
    SetUp();
    s.comResponsavel = !semResponsavel;
    s.comMarcar = semResponsavel;
    webkit(600);
    tally::iniciarVigiaWebKit();
    tally::iniciarVigiaWebKit();
    EXPECT_FALSE(tally::vigiaWebKitLigado());
    EXPECT_TRUE(s.marcados.empty());
    EXPECT_EQ(s.procurados.size(), semResponsavel ? 1u : 2u);
    clock.advance(60);
    EXPECT_TRUE(s.marcados.empty());
    EXPECT_TRUE(logs.messages().empty());
  }
}

TEST_F(VigiaTest, MarksThisApplicationsWebKitProcessesOnceEach) {
  webkit(601);
  webkit(602, "com.apple.WebKit.Networking");
  webkit(603, "com.apple.WebKit.GPU");
  webkit(700);
  s.responsavel[700] = 1;  // another application's
  s.pids.push_back(604);
  s.caminho[604] = "/usr/libexec/outro";  // ours, not WebKit
  s.pids.push_back(605);                  // ours, path unreadable
  s.pids.push_back(s.eu);
  s.caminho[s.eu] = "/x/com.apple.WebKit.Eu";
  s.pids.push_back(0);
  s.pids.push_back(-3);

  tally::iniciarVigiaWebKit();
  EXPECT_TRUE(tally::vigiaWebKitLigado());
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{linha(601, "com.apple.WebKit.WebContent", 0),
                                                       linha(602, "com.apple.WebKit.Networking", 0),
                                                       linha(603, "com.apple.WebKit.GPU", 0)}));
  EXPECT_EQ(tally::webKitMarcados(), (std::set<std::int32_t>{601, 602, 603}));

  // A second start does nothing; later passes mark nothing while the three live.
  logs.clear();
  tally::iniciarVigiaWebKit();
  clock.advance(14.9);
  EXPECT_EQ(s.marcados.size(), 3u);
  clock.advance(0.1 + 15 * 3);
  EXPECT_EQ(s.marcados.size(), 3u);
  EXPECT_TRUE(logs.messages().empty());

  // 602 ends: forgotten at the next pass; a new process with its number is marked again.
  s.pids.erase(std::find(s.pids.begin(), s.pids.end(), 602));
  clock.advance(15);
  EXPECT_EQ(tally::webKitMarcados(), (std::set<std::int32_t>{601, 603}));
  webkit(602);
  clock.advance(15);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{linha(602, "com.apple.WebKit.WebContent", 0)});
  EXPECT_EQ(tally::webKitMarcados(), (std::set<std::int32_t>{601, 602, 603}));

  // A listing that fails empties the set; the next good pass marks all three again.
  s.listados = 0;
  clock.advance(15);
  EXPECT_TRUE(tally::webKitMarcados().empty());
  s.listados = -2;
  logs.clear();
  clock.advance(15);
  EXPECT_EQ(logs.messages().size(), 3u);
}

TEST_F(VigiaTest, AlreadyInProgressCountsAsMarkedOtherCodesAreTriedAgain) {
  webkit(601);
  webkit(602);
  s.resultado[601] = 37;
  s.resultado[602] = 1;
  tally::iniciarVigiaWebKit();
  clock.advance(15);
  EXPECT_EQ(tally::webKitMarcados(), std::set<std::int32_t>{601});
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{linha(601, "com.apple.WebKit.WebContent", 37),
                                                       linha(602, "com.apple.WebKit.WebContent", 1),
                                                       linha(602, "com.apple.WebKit.WebContent", 1)}));
}

TEST_F(VigiaTest, OnlyTheFirst8192EntriesAndOddPaths) {
  // The listing claims more than fits: only the buffer's 8192 entries are looked at.
  for (std::int32_t p = 1000; p < 1000 + 8191; ++p) s.pids.push_back(p);
  webkit(20000);  // the 8192nd entry
  webkit(20001);  // beyond the buffer
  s.listados = 9000;
  // Invalid UTF-8 in the name is replaced in the log line.
  s.caminho[20000] = "/a/com.apple.WebKit.\xff/Web\xfe";
  tally::iniciarVigiaWebKit();
  EXPECT_EQ(tally::webKitMarcados(), std::set<std::int32_t>{20000});
  EXPECT_EQ(logs.messages(), std::vector<std::string>{linha(20000, "Web\xEF\xBF\xBD", 0)});
}

}  // namespace
