// The device's identity, signing key and clocks: a real P-256 key kept owner-only in the keychain, its
// public half and signatures checked with OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "platform/foundation/defaults.hpp"
#include "platform/foundation/text.hpp"
#include "platform/security/device_key.hpp"
#include "tests/app/app_fixture.hpp"

namespace fs = std::filesystem;
using app_testing::AppTest;
using platform::Json;

namespace {

// Whether `assinatura` (Base64 DER) is a valid ECDSA P-256 / SHA-256 signature of `mensagem` under the
// public key `publica` (Base64 DER SubjectPublicKeyInfo).
bool verifica(const std::string& publica, const std::string& mensagem, const std::string& assinatura) {
  // Either text failing to decode as Base64 counts as "does not verify" rather than an error, so a
  // malformed answer from the plugin simply fails the check.
  auto der = platform::decodeBase64(publica);
  auto sig = platform::decodeBase64(assinatura);
  if (!der || !sig) return false;
  // d2i_PUBKEY moves the pointer it is given past the parsed bytes, so a copy of the buffer's
  // start is passed; bytes that are not a public key give null and the check fails.
  const unsigned char* p = der->data();
  EVP_PKEY* chave = d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size()));
  if (!chave) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EVP_DigestVerify hashes the message with SHA-256 and checks the DER signature in one step;
  // only a return of 1 means valid, so both 0 and error returns count as false, and the && skips
  // verifying when init fails.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, chave) == 1 &&
            EVP_DigestVerify(ctx, sig->data(), sig->size(), reinterpret_cast<const unsigned char*>(mensagem.data()),
                             mensagem.size()) == 1;
  // The context and key are freed on every path after the key parses, whatever the result.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(chave);
  return ok;
}

// Loads the controller in SetUp, after the base fixture has reset shared state, so every test
// starts with a bridge holding the TallyNativo plugin.
class AparelhoTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    carregar();
  }
  // Each id must get exactly one answer; an id with none gets the static unresolved "unanswered"
  // placeholder, so the test reports a failure instead of reading an empty vector.
  const platform::CallAnswer& resposta(int id) {
    EXPECT_EQ(respostas[id].size(), 1u) << id;
    static const platform::CallAnswer nenhuma{false, Json(), "unanswered", std::nullopt};
    return respostas[id].empty() ? nenhuma : respostas[id][0];
  }
  // chave and assinar read the answer right after chamar without running the main loop, so they
  // need chaveAparelho and assinar to answer before the call returns.
  Json chave(int id) {
    chamar("TallyNativo", "chaveAparelho", Json::object(), id);
    return resposta(id).value;
  }
  std::string assinar(const std::string& mensagem, int id) {
    chamar("TallyNativo", "assinar", Json{{"mensagem", mensagem}}, id);
    EXPECT_TRUE(resposta(id).resolved) << resposta(id).message;
    // A missing "assinatura" gives the empty string, which then fails verifica.
    return resposta(id).value.value("assinatura", "");
  }
};

// Signing is called before the key is ever asked for, so the signing call itself must create the
// key that chave(2) then reports.
TEST_F(AparelhoTest, SignatureBeforeAnyKeyMakesTheKeyAndVerifiesAgainstItsPublicHalf) {
  std::string s1 = assinar("corpo|1700000000000|nonce", 1);
  auto k = chave(2);
  EXPECT_EQ(k["enclave"], false) << "Linux has no Secure Enclave";
  // The second check asks for the entry itself, so the false here is a stored value and not only
  // the lack of one.
  EXPECT_EQ(platform::UserDefaults::standard().boolean(tally::kChaveEnclave), false);
  EXPECT_TRUE(platform::UserDefaults::standard().object(tally::kChaveEnclave)) << "stored when the key was made";
  std::string publica = k["public_key"];
  // Json equality compares the whole answer, both the public key and the enclave flag.
  EXPECT_EQ(chave(3), k) << "the same key on every call";

  EXPECT_TRUE(verifica(publica, "corpo|1700000000000|nonce", s1));
  // Only the timestamp's last digit differs from the signed text.
  EXPECT_FALSE(verifica(publica, "corpo|1700000000001|nonce", s1)) << "a changed message does not verify";
  // Text signs as its UTF-8 bytes; the empty text is a message too.
  EXPECT_TRUE(verifica(publica, "ação ✓", assinar("ação ✓", 4)));
  // The empty message gets a real signature that verifies over zero bytes.
  EXPECT_TRUE(verifica(publica, "", assinar("", 5)));

  // The public key's form: 91 bytes, the fixed prefix, the uncompressed point.
  auto der = platform::decodeBase64(publica);
  ASSERT_TRUE(der);
  // The size is asserted first, so the prefix comparison and the index 26 read stay inside the
  // buffer.
  ASSERT_EQ(der->size(), 91u);
  EXPECT_TRUE(std::equal(tally::kPrefixoDaChavePublica.begin(), tally::kPrefixoDaChavePublica.end(), der->begin()));
  // In a P-256 SubjectPublicKeyInfo the 26 header bytes are followed by 0x04, the
  // uncompressed-point tag, and the 64 bytes of X and Y: 26 + 1 + 64 = 91.
  EXPECT_EQ((*der)[26], 0x04);
  // 91 bytes encode to ceil(91 / 3) * 4 = 124 Base64 characters, long enough that a line-wrapping
  // encoder would insert breaks; the key must come back as one line.
  EXPECT_EQ(publica.find_first_of("\r\n"), std::string::npos);
}

TEST_F(AparelhoTest, TheKeyLivesOnlyInAnOwnerOnlyKeychainItem) {
  auto k = chave(1);
  auto arquivo = platform::keychain::keyItemPath(tally::kEtiquetaDaChave);
  ASSERT_TRUE(arquivo);
  struct stat st{};
  ASSERT_EQ(::stat(arquivo->c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving the permissions: 0600 is read and write
  // for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(arquivo->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing else under the home holds it, and the answer carries the public half only.
  int itens = 0;
  // The whole home is walked and only regular files ending in ".item" are counted, so exactly one
  // means the key item was not copied anywhere under it.
  for (const auto& e : fs::recursive_directory_iterator(platform::homeFolder()))
    if (e.is_regular_file() && e.path().extension() == ".item") ++itens;
  EXPECT_EQ(itens, 1);
  // Two fields, public_key and enclave, so the answer carries no private key material.
  EXPECT_EQ(k.size(), 2u);
}

TEST_F(AparelhoTest, ConcurrentFirstCallsMakeOneKey) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and join orders those writes before the reads below, so
  // no lock is needed.
  std::vector<std::string> publicas(6);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      // The plugin is called directly from each thread, bypassing the bridge, so the six first
      // calls race on creating the key.
      auto call = std::make_shared<platform::PluginCall>(i, "TallyNativo", "chaveAparelho", Json::object(),
                                                         [&, i](const platform::CallAnswer& a) {
                                                           // The slots are read after join without running the
                                                           // main loop, so this expects chaveAparelho to answer
                                                           // on the calling thread.
                                                           publicas[i] = a.value.value("public_key", "");
                                                         });
      nativo()->chaveAparelho(call);
    });
  for (auto& t : threads) t.join();
  for (const auto& p : publicas) EXPECT_EQ(p, publicas[0]);
  // Without this, six empty answers would also pass the equality check above.
  EXPECT_FALSE(publicas[0].empty());
}

TEST_F(AparelhoTest, BadMessagesAreRefused) {
  // A missing field, a number, null, an array, and a string one byte over the limit.
  const Json casos[] = {Json::object(), Json{{"mensagem", 12}}, Json{{"mensagem", nullptr}},
                        Json{{"mensagem", Json::array({"a"})}},
                        Json{{"mensagem", std::string(tally::kMaiorMensagem + 1, 'x')}}};
  int id = 0;
  for (const auto& opcoes : casos) {
    chamar("TallyNativo", "assinar", opcoes, ++id);
    EXPECT_FALSE(resposta(id).resolved);
    EXPECT_EQ(resposta(id).message, "sem assinatura");
    // The answer's code is optional; none is expected for refused messages.
    EXPECT_FALSE(resposta(id).code);
  }
  // Only the oversize case logs its size: kMaiorMensagem + 1 = 1048577 bytes against the limit of
  // 1048576.
  EXPECT_TRUE(logs.contains("assinar: mensagem de 1048577 bytes recusada (o limite é 1048576)"));
  // The largest message still signs.
  std::string grande(tally::kMaiorMensagem, 'y');
  // A message of exactly kMaiorMensagem bytes is accepted; ids 50 and 51 stay clear of the 1 to 5
  // used above.
  EXPECT_TRUE(verifica(chave(50)["public_key"], grande, assinar(grande, 51)));
}

TEST_F(AparelhoTest, AKeyThatCannotBeKeptRejects) {
  // The keychain folder is a file: nothing can be found or kept.
  fs::remove_all(platform::homeFolder() / "keychain");
  testing_support::writeText(platform::homeFolder() / "keychain", "x");
  chamar("TallyNativo", "chaveAparelho", Json::object(), 1);
  EXPECT_EQ(resposta(1).message, "sem chave");
  EXPECT_FALSE(resposta(1).resolved);
  // Without a key there is nothing to sign with, so signing is refused as well.
  chamar("TallyNativo", "assinar", Json{{"mensagem", "m"}}, 2);
  EXPECT_EQ(resposta(2).message, "sem assinatura");
}

// The PKCS#8 bytes of a new key of another kind.
platform::Bytes outraChave(const char* tipo, const char* parametro) {
  // EVP_PKEY_Q_keygen takes the curve name for "EC" but no parameter for "ED25519", hence the two
  // forms; a failed keygen leaves k null and the result empty.
  EVP_PKEY* k = parametro ? EVP_PKEY_Q_keygen(nullptr, nullptr, tipo, parametro) : EVP_PKEY_Q_keygen(nullptr, nullptr, tipo);
  PKCS8_PRIV_KEY_INFO* info = k ? EVP_PKEY2PKCS8(k) : nullptr;
  unsigned char* der = nullptr;
  // i2d returns a negative length on failure; std::max clamps it to 0, so the range is empty and
  // der may stay null.
  int n = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : 0;
  platform::Bytes out(der, der + std::max(n, 0));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(k);
  return out;
}

std::string hexDe(const platform::Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  // Each byte gives two lowercase digits, high nibble first: 0xA7 >> 4 is 10 ("a") and 0xA7 & 15
  // is 7, so "a7".
  for (auto c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

TEST_F(AparelhoTest, ADamagedKeyItemIsReplacedByANewKey) {
  struct Caso {
    const char* caso;
    std::function<std::string(const std::string& item)> estragar;
  };
  // What the item holds: its attributes and the key's bytes, in hexadecimal.
  auto comDados = [](const std::string& item, const std::string& dados) {
    auto j = Json::parse(item);
    j["data"] = dados;
    return j.dump();
  };
  // The first case leaves text that is no longer JSON; the second keeps the JSON but halves the
  // hex; the last two hold well-formed PKCS#8 keys of the wrong curve or algorithm, and every one
  // must read as unusable.
  const Caso casos[] = {
      {"the item file cut short", [](const std::string& item) { return item.substr(0, item.size() / 2); }},
      {"the key's bytes cut short",
       [&](const std::string& item) {
         std::string dados = Json::parse(item)["data"];
         return comDados(item, dados.substr(0, dados.size() / 2));
       }},
      {"a P-384 key", [&](const std::string& item) { return comDados(item, hexDe(outraChave("EC", "P-384"))); }},
      {"an Ed25519 key", [&](const std::string& item) { return comDados(item, hexDe(outraChave("ED25519", nullptr))); }},
  };
  int id = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // The first case makes the key; each later case starts from the replacement the previous case
    // kept, so antes differs from case to case.
    std::string antes = chave(++id).value("public_key", "");
    ASSERT_FALSE(antes.empty());
    auto arquivo = platform::keychain::keyItemPath(tally::kEtiquetaDaChave);
    ASSERT_TRUE(arquivo);
    // The item is read, damaged by the case's function and written back in place.
    testing_support::writeText(*arquivo, c.estragar(testing_support::readText(*arquivo)));
    // Cleared so the single expected line below belongs to this case alone.
    logs.clear();

    // Another key, kept from then on; the damaged one is logged once.
    auto nova = chave(++id);
    ASSERT_TRUE(resposta(id).resolved) << resposta(id).message;
    EXPECT_NE(nova["public_key"], antes);
    EXPECT_EQ(nova["enclave"], false);
    // The replacement was stored: the next call returns it instead of making another.
    EXPECT_EQ(chave(++id), nova);
    std::string assinatura = assinar("m", ++id);
    EXPECT_TRUE(verifica(nova["public_key"], "m", assinatura));
    // Exactly one line is logged, and no other message accompanies the replacement.
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"chave do aparelho ilegível: substituída por uma nova (0)"});
  }
}

// A key item that cannot be read now may be the key the server knows: the calls are refused and the
// item stays, to be found again once it reads.
TEST_F(AparelhoTest, AKeyItemThatCannotBeReadNowStays) {
  // Makes the key whose item is then made unreadable; id 1 is used here, so the loop's ids
  // continue from 2.
  const std::string antes = chave(1).value("public_key", "");
  ASSERT_FALSE(antes.empty());
  const fs::path arquivo = *platform::keychain::keyItemPath(tally::kEtiquetaDaChave);
  const std::string bytes = testing_support::readText(arquivo);
  // A side place in the same folder for the real file while a directory stands at its path.
  const fs::path guardado = arquivo.string() + ".guardado";

  struct Caso {
    const char* caso;
    std::function<void()> estragar, consertar;
  };
  // The optional bounds the injected read failure: estragar emplaces it and consertar resets it.
  std::optional<testing_support::ScopedFileFault> falha;
  const Caso casos[] = {
      {"a read error", [&] { falha.emplace(arquivo, platform::FileFault::Read); }, [&] { falha.reset(); }},
      {"a folder in its place",
       [&] {
         // The item's path still exists after this, but as a directory that cannot be read as a
         // file.
         fs::rename(arquivo, guardado);
         fs::create_directory(arquivo);
       },
       [&] {
         // The directory is empty, so remove deletes it before the real file moves back.
         fs::remove(arquivo);
         fs::rename(guardado, arquivo);
       }},
  };
  int id = 1;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    c.estragar();
    logs.clear();
    chamar("TallyNativo", "chaveAparelho", Json::object(), ++id);
    EXPECT_FALSE(resposta(id).resolved);
    EXPECT_EQ(resposta(id).message, "sem chave");
    chamar("TallyNativo", "assinar", Json{{"mensagem", "m"}}, ++id);
    EXPECT_FALSE(resposta(id).resolved);
    EXPECT_EQ(resposta(id).message, "sem assinatura");
    // Unlike a damaged item, an unreadable one is logged and left alone; no replacement key is
    // made.
    EXPECT_TRUE(logs.contains("chave do aparelho: leitura falhou (-36), a chave fica como está"));
    c.consertar();
    // The file's bytes are unchanged, so the item was neither replaced nor rewritten while it
    // could not be read.
    EXPECT_EQ(testing_support::readText(arquivo), bytes);
    // Once it reads again, the original key comes back.
    EXPECT_EQ(chave(++id).value("public_key", ""), antes);
  }
}

// Replacing a damaged item that fails at any step leaves the damaged file as it was and refuses the call;
// the next call that can write makes the new key.
TEST_F(AparelhoTest, AFailedReplacementLeavesTheDamagedItem) {
  ASSERT_TRUE(chave(1).contains("public_key"));
  const fs::path arquivo = *platform::keychain::keyItemPath(tally::kEtiquetaDaChave);
  // The first 40 characters no longer form a readable item, so the next call takes the replacement
  // path.
  const std::string danificado = testing_support::readText(arquivo).substr(0, 40);
  testing_support::writeText(arquivo, danificado);
  // Lists the keychain folder, to show that a failed write or rename leaves no extra file beside
  // the item.
  auto pasta = [&] {
    std::vector<fs::path> nomes;
    for (const auto& e : fs::directory_iterator(arquivo.parent_path())) nomes.push_back(e.path());
    return nomes;
  };

  struct Caso {
    const char* passo;
    std::optional<platform::FileFault> falha;  // none: a keychain that refuses writes
  };
  const Caso casos[] = {{"writing the new key", platform::FileFault::Write},
                        {"putting it in the old one's place", platform::FileFault::Rename},
                        {"a keychain that refuses writes", std::nullopt}};
  int id = 1;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.passo);
    // Declared inside the loop, so each case's file failure ends with its iteration, before the
    // next case starts.
    std::optional<testing_support::ScopedFileFault> falha;
    if (c.falha)
      falha.emplace(arquivo, *c.falha);
    else
      platform::keychain::setRefuseWritesForTesting(true);
    logs.clear();
    chamar("TallyNativo", "chaveAparelho", Json::object(), ++id);
    EXPECT_EQ(resposta(id).message, "sem chave");
    chamar("TallyNativo", "assinar", Json{{"mensagem", "m"}}, ++id);
    EXPECT_EQ(resposta(id).message, "sem assinatura");
    // Writes are allowed again right after the calls, so later cases and the final calls can
    // write.
    platform::keychain::setRefuseWritesForTesting(false);
    EXPECT_EQ(testing_support::readText(arquivo), danificado);
    EXPECT_EQ(pasta(), std::vector<fs::path>{arquivo}) << "nothing else left behind";
    EXPECT_TRUE(logs.contains("chave do aparelho ilegível: a nova não foi guardada (-36), o item fica como está"));
  }
  // With every failure gone, this call replaces the damaged item and keeps the new key.
  auto nova = chave(++id);
  ASSERT_TRUE(resposta(id).resolved) << resposta(id).message;
  EXPECT_EQ(chave(++id), nova);
  EXPECT_NE(testing_support::readText(arquivo), danificado);
}

TEST_F(AparelhoTest, ClocksAndIdentity) {
  chamar("TallyNativo", "relogio", Json::object(), 1);
  chamar("TallyNativo", "relogio", Json::object(), 2);
  Json a = resposta(1).value, b = resposta(2).value;
  ASSERT_TRUE(a["mono"].is_number_float());
  EXPECT_GT(a["mono"].get<double>(), 0);
  // mono never goes backwards between two calls, while boot is the same for both.
  EXPECT_GE(b["mono"].get<double>(), a["mono"].get<double>());
  EXPECT_EQ(a["boot"], b["boot"]);
  std::string boot = a["boot"];
  // "0" is what textoDoBoot gives for an unknown boot time, as the last case below shows.
  EXPECT_NE(boot, "0");
  // The boot time and the clock from the boot agree with the wall clock.
  double agora = platform::SystemClock().nowMs();
  // boot is in seconds and mono in milliseconds since boot, so boot * 1000 + mono should match the
  // wall clock in milliseconds within 2 seconds.
  EXPECT_NEAR(std::stod(boot) * 1000 + a["mono"].get<double>(), agora, 2000);

  const std::pair<std::optional<platform::sys::BootTime>, const char*> textos[] = {
      {platform::sys::BootTime{1734000000, 5}, "1734000000.5"},
      {platform::sys::BootTime{1734000000, 250000}, "1734000000.250000"},
      {std::nullopt, "0"}};
  // The second field goes after the dot as its decimal digits without padding: 5 gives ".5" and
  // 250000 gives ".250000".
  for (const auto& [t, texto] : textos) EXPECT_EQ(tally::textoDoBoot(t), texto);

  chamar("TallyNativo", "aparelho", Json::object(), 3);
  // aparelho answers on the main queue, so nothing arrives until rodar runs it.
  EXPECT_TRUE(respostas[3].empty()) << "answered from the main queue";
  rodar();
  Json d = resposta(3).value;
  for (const char* k : {"modelo", "id", "sistema", "versao"}) EXPECT_TRUE(d[k].is_string()) << k;
  EXPECT_EQ(d["id"], platform::sys::machine());

  ::setenv("SIMULATOR_MODEL_IDENTIFIER", "Mac14,2", 1);
  chamar("TallyNativo", "aparelho", Json::object(), 4);
  ::unsetenv("SIMULATOR_MODEL_IDENTIFIER");
  rodar();
  EXPECT_EQ(resposta(4).value["id"], "Mac14,2");
}

}  // namespace
