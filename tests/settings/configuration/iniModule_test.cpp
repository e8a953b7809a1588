#include "settings/configuration/iniModule.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "tests/support/temp_prefix.h"

namespace qov::settings {
namespace {

namespace ado = platform::ado;
using qov::testing::TempDir;
using qov::testing::WriteFile;

TEST(iniModule, RemoverNulos_DropsEveryNul) {
  EXPECT_EQ(RemoverNulos(std::string("\0a\0\0b\0", 6)), "ab");
  EXPECT_EQ(RemoverNulos(std::string(5, '\0')), "");
  EXPECT_EQ(RemoverNulos("valor"), "valor");
}

TEST(iniModule, ParseIniRows_ReadsItemsAsCommaSeparatedInput) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<IniRow> rows;
  };
  const Case cases[] = {
      {"plain rows in order",
       "[A]\r\nk1=v1\r\nk2=v2\r\n[B]\r\nk1=x\r\n",
       {{"A", "k1", "v1"}, {"A", "k2", "v2"}, {"B", "k1", "x"}}},
      {"a comma cuts the value", "[S]\nkey=a,b\n", {{"S", "key", "a"}}},
      {"the rest after a comma is a row when it holds =",
       "[S]\nk=a, j = b\n",
       {{"S", "k", "a"}, {"S", "j ", " b"}}},
      {"a quoted item keeps its comma", "[S]\n\"k=a,b\"\n", {{"S", "k", "a,b"}}},
      {"text after a closing quote is dropped",
       "[S]\n\"k=a\"zz,\"j=b\"\n",
       {{"S", "k", "a"}, {"S", "j", "b"}}},
      {"blanks around an item are trimmed", "  [S]  \n   k=v   \n", {{"S", "k", "v"}}},
      {"the section line loses its last character",
       "[CONEXOES\nS736MSSQL=1\n",
       {{"CONEXOE", "S736MSSQL", "1"}}},
      {"a bare [ names the empty section", "[A]\n[\nk=v\n", {{"", "k", "v"}}},
      {"comments are rows when they hold =", "[S]\n;nota=1\n; sem igual\n", {{"S", ";nota", "1"}}},
      {"keys before any section", "k=v\n[S]\n", {{"", "k", "v"}}},
      {"the value keeps later =", "[S]\nk=a=b\n", {{"S", "k", "a=b"}}},
      {"no line end at the end", "[S]\nk=v", {{"S", "k", "v"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseIniRows(c.text), c.rows);
  }
}

TEST(iniModule, LerINIRecordset_GivesThreeTextFieldsPositionedOnTheFirstRow) {
  TempDir dir;
  const auto file = dir.Path() / "S736UU.ini";
  WriteFile(file, "[GERAL]\r\nNome=Jo\xE3o\r\n[CONEXOES]\r\nS736MSSQL=123;456\r\n");
  auto rs = LerINIRecordset(file);
  ASSERT_EQ(rs->State(), ado::adStateOpen);
  const auto& fields = rs->GetFields();
  ASSERT_EQ(fields.Count(), 3u);
  const char* names[] = {"Secao", "Atributo", "Valor"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fields[i].Name(), names[i]);
    EXPECT_EQ(fields[i].Type(), ado::adBSTR);
    EXPECT_EQ(fields[i].DefinedSize(), 0);
  }
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_FALSE(rs->Bof());
  EXPECT_EQ(rs->Value("Secao"), "GERAL");
  EXPECT_EQ(rs->Value("Valor"), "Jo\xC3\xA3o");  // ANSI in the file, UTF-8 here
  rs->MoveNext();
  EXPECT_EQ(rs->Value("Atributo"), "S736MSSQL");
  EXPECT_EQ(rs->Value("Valor"), "123;456");
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
}

TEST(iniModule, LerINIRecordset_OfAnEmptyFileHasNoRowsAndAMissingFileRaises53) {
  TempDir dir;
  WriteFile(dir.Path() / "empty.ini", "");
  auto rs = LerINIRecordset(dir.Path() / "empty.ini");
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->Eof());
  try {
    LerINIRecordset(dir.Path() / "missing.ini");
    ADD_FAILURE() << "no error";
  } catch (const platform::ComError& error) {
    EXPECT_EQ(error.Number(), platform::kErrFileNotFound);
  }
}

TEST(iniModule, ApagarChave_DeletesNothing) {
  TempDir dir;
  WriteFile(dir.Path() / "a.ini", "[S]\nk=v\n");
  EXPECT_FALSE(ApagarChave("S", "k", (dir.Path() / "a.ini").string()));
  EXPECT_EQ(qov::testing::ReadFile(dir.Path() / "a.ini"), "[S]\nk=v\n");
}

}  // namespace
}  // namespace qov::settings
