#include "fillin/model/Funcoes.h"

#include <gtest/gtest.h>

#include "fillin/model/ItemEmpr.h"

namespace qov::fillin {
namespace {

TEST(Funcoes, SepararCamposCutsAtCommasOutsideQuotesAndAtEverySemicolon) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a,\"Milho, gr\xC3\xA3o\",c", {"a", "\"Milho, gr\xC3\xA3o\"", "c"}},
      {"a;b,c", {"a", "b", "c"}},
      {"\"x;y\",z", {"\"x", "y\"", "z"}},
      {"", {""}},
      {",  Soja  ,", {"", "  Soja  ", ""}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(SepararCampos(test.line), test.fields);
  }
}

TEST(Funcoes, CompletarEsquerdaPadsOrRaisesInvalidArgument) {
  struct Case {
    const char* value;
    std::int32_t length;
    const char* fill;
    const char* expected;  // null: error 5
  };
  const Case cases[] = {
      {"7", 2, "0", "07"},   {"12", 2, "0", "12"},  {"123", 2, "0", nullptr},
      {"", 3, "xyz", "xxx"}, {"5", 4, "0", "0005"}, {"\xC3\xA9", 2, "0", "0\xC3\xA9"},
      {"7", 2, "", nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value);
    if (test.expected) {
      EXPECT_EQ(CompletarEsquerda(test.value, test.length, test.fill), test.expected);
    } else {
      try {
        CompletarEsquerda(test.value, test.length, test.fill);
        ADD_FAILURE() << "no error";
      } catch (const platform::ComError& error) {
        EXPECT_EQ(error.Number(), platform::kErrInvalidProcedureCall);
      }
    }
  }
}

TEST(Funcoes, ObterCodigoGrupoProgramaComparesTheWholeText) {
  struct Case {
    const char* programa;
    const char* grupo;
  };
  const Case cases[] = {
      {"002", "0001"}, {"943", "0100"}, {"929", "0110"}, {"280", "0154"}, {"609", "0157"},
      {"089", "0200"}, {"142", "0201"}, {"946", "0783"}, {"951", "0783"}, {"956", "0783"},
      {"961", "0783"}, {"957", "0784"}, {"960", "0784"}, {"2", "999"},    {"89", "999"},
      {"962", "999"},  {"", "999"},     {" 280", "999"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.programa);
    EXPECT_EQ(ObterCodigoGrupoPrograma(test.programa), test.grupo);
  }
}

TEST(Funcoes, ExisteChaveLooksTheKeyUpIgnoringCaseAndNeverRaises) {
  KeyedCollection<ItemEmpr> nivel;
  EXPECT_FALSE(ExisteChave(nivel, "Soja"));
  nivel.Add(std::make_shared<ItemEmpr>(), "Feij\xC3\xA3o");
  nivel.Add(std::make_shared<ItemEmpr>(), "Soja");
  EXPECT_TRUE(ExisteChave(nivel, "SOJA"));
  EXPECT_TRUE(ExisteChave(nivel, "FEIJ\xC3\x83O"));
  EXPECT_FALSE(ExisteChave(nivel, "Feijao"));
  EXPECT_FALSE(ExisteChave(nivel, ""));
  try {
    nivel.Add(std::make_shared<ItemEmpr>(), "soja");
    ADD_FAILURE() << "a key in use was accepted";
  } catch (const platform::ComError& error) {
    EXPECT_EQ(error.Number(), kErrKeyInUse);
  }
  EXPECT_EQ(nivel.Count(), 2u);
  EXPECT_EQ(nivel.Item(2), nivel.Item("soja"));
}

}  // namespace
}  // namespace qov::fillin
