#include "settings/configuration/CryptoCAPICOM.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/capicom/capicom_error.h"
#include "platform/com/com_error.h"
#include "platform/com/com_registry.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::settings {
namespace {

using platform::ComError;

constexpr const char* kPhrase = "Quando a chuva cai no sert\xC3\xA3o, a terra \xC3\xA9 verde.";

ComError ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ComError& error) {
    return error;
  }
  ADD_FAILURE() << "no error raised";
  return ComError(0);
}

bool AllDigits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(CryptoCAPICOM, EncryptedValue_IsDigitGroupsAndASixDigitTail) {
  struct Case {
    std::int32_t number;
    const char* tail;
  };
  const Case cases[] = {
      {0, "000000"}, {7, "000007"}, {99999, "099999"}, {100000, "100000"}, {320000, "320000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string value = Criptografar("senha123", kPhrase, kDefaultFixedKeyText, c.number);
    ASSERT_GT(value.size(), kTailDigits);
    EXPECT_TRUE(AllDigits(value));
    EXPECT_EQ((value.size() - kTailDigits) % 3, 0u);
    EXPECT_EQ(value.substr(value.size() - kTailDigits), c.tail);
    for (std::size_t i = 0; i + kTailDigits < value.size(); i += 3) {
      EXPECT_LE(std::stoi(value.substr(i, 3)), 255) << "group at " << i;
    }
    EXPECT_EQ(Descriptografar(value, kPhrase, kDefaultFixedKeyText), "senha123");
  }
}

TEST(CryptoCAPICOM, Criptografar_TwiceGivesDifferentValuesThatBothDecrypt) {
  qov::testing::ScopedPrefix prefix;
  const std::string plain = "usu\xC3\xA1rio; com \"aspas\"";
  const std::string first = Criptografar(plain, kPhrase);
  const std::string second = Criptografar(plain, kPhrase);
  EXPECT_NE(first, second);
  EXPECT_EQ(Descriptografar(first, kPhrase), plain);
  EXPECT_EQ(Descriptografar(second, kPhrase), plain);
}

TEST(CryptoCAPICOM, Criptografar_EmptyTextStaysEmpty) {
  EXPECT_EQ(Criptografar("", kPhrase, kDefaultFixedKeyText, 5), "");
  qov::testing::ScopedPrefix prefix;
  EXPECT_EQ(Criptografar("", kPhrase), "");
}

TEST(CryptoCAPICOM, Descriptografar_WithAnotherPhraseOrKeyFailsWithTheCipherError) {
  const std::string value = Criptografar("segredo", kPhrase, kDefaultFixedKeyText, 1234);
  for (const auto& [phrase, key] :
       {std::pair<std::string, std::string>{"outra frase", kDefaultFixedKeyText},
        {"", kDefaultFixedKeyText},
        {kPhrase, "OUTRACHAVE"}}) {
    SCOPED_TRACE(phrase + " / " + key);
    const ComError error = ErrorOf([&, p = phrase, k = key] { Descriptografar(value, p, k); });
    EXPECT_EQ(error.Number(), platform::capicom::kErrorBadData);
    EXPECT_EQ(error.Source(), "CAPICOM");
  }
}

TEST(CryptoCAPICOM, Descriptografar_MalformedValuesRaiseTheConversionErrors) {
  const std::string good = Criptografar("x", kPhrase, kDefaultFixedKeyText, 42);
  const std::string body = good.substr(0, good.size() - kTailDigits);
  struct Case {
    std::string value;
    std::int32_t number;
  };
  const Case cases[] = {
      {"", platform::kErrInvalidProcedureCall},
      {"12345", platform::kErrInvalidProcedureCall},
      {body + "00004a", platform::kErrTypeMismatch},                  // tail not a number
      {body + " 00042", platform::kErrTypeMismatch},                  // blank in the tail
      {"07x065000042", platform::kErrTypeMismatch},                   // group not a number
      {"065256000042", platform::kErrOverflow},                       // group above 255
      {body + "07000042", platform::capicom::kErrorBadData},          // a short last group
      {body.substr(3) + "000042", platform::capicom::kErrorBadData},  // damaged body
      {good.substr(0, good.size() - 1) + "3", platform::capicom::kErrorBadData},  // other number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ErrorOf([&] { Descriptografar(c.value, kPhrase, kDefaultFixedKeyText); }).Number(),
              c.number);
  }
}

TEST(CryptoCAPICOM, DigitConversions) {
  EXPECT_EQ(BytesParaDigitos({}), "");
  EXPECT_EQ(BytesParaDigitos({0, 7, 65, 255}), "000007065255");
  struct Case {
    const char* digits;
    ByteArray bytes;
  };
  const Case cases[] = {
      {"", {}},           {"000007065255", {0, 7, 65, 255}},
      {"0650", {65}},      // a single digit left over is dropped
      {"06506", {65, 6}},  // two left over make a short last group
      {"06", {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(DigitosParaBytes(c.digits), c.bytes);
  }
  EXPECT_EQ(TextoParaBytes("A\xC3\xA9"), (ByteArray{'A', 0xE9}));  // ANSI code of "é"
  EXPECT_EQ(BytesParaTexto({'A', 0xE9}), "A\xC3\xA9");
}

TEST(CryptoCAPICOM, SecretText_JoinsKeyNumberWithoutLeadingZerosAndPhrase) {
  EXPECT_EQ(SecretText("KEY", 42, "frase"), "KEY42frase");
  EXPECT_EQ(SecretText("KEY", 0, ""), "KEY0");
}

TEST(CryptoCAPICOM, GerarNumeroAleatorio_StaysInRangeAndVaries) {
  std::set<std::int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t n = GerarNumeroAleatorio();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, kRandomNumberMax);
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 1900u);
}

TEST(CryptoCAPICOM, FixedKeyText_ComesFromTheMachineSettingWithTheOriginalDefault) {
  qov::testing::ScopedPrefix prefix;
  EXPECT_EQ(FixedKeyText(), "KLUMPVERAXODINEWFRAST");
  const std::string stored = Criptografar("segredo", kPhrase);
  EXPECT_EQ(Descriptografar(stored, kPhrase, "KLUMPVERAXODINEWFRAST"), "segredo");

  ASSERT_EQ(platform::ComRegistry().CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine, kConfigurationKey, kFixedKeyTextValue,
                platform::RegValue::String("CHAVEDOSITE"), platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  EXPECT_EQ(FixedKeyText(), "CHAVEDOSITE");
  EXPECT_EQ(ErrorOf([&] { Descriptografar(stored, kPhrase); }).Number(),
            platform::capicom::kErrorBadData);
  const std::string siteValue = Criptografar("segredo", kPhrase);
  EXPECT_EQ(Descriptografar(siteValue, kPhrase, "CHAVEDOSITE"), "segredo");
}

}  // namespace
}  // namespace qov::settings
