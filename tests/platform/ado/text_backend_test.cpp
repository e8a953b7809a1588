/*
 * Tests the backend that serves text-driver connection strings by reading delimited and
 * fixed-width files in the Dbq folder, typed by Schema.ini when present. The fixture writes a
 * Schema.ini and a Windows-1252 CSV into a temporary folder and opens a connection on it. The Rows
 * helper flattens a static recordset into strings, so whole results compare at once. The tests
 * cover table-name forms, text comparison, CStr, bound parameters, reloading changed files, and
 * Schema.ini variants. They also cover errors that name the damaged line, refused statements,
 * Windows paths under the prefix drive, and the table-name rewriting helper.
 */
#include "platform/ado/text_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform::ado {
namespace {

namespace fs = std::filesystem;
using qov::testing::TempDir;
using qov::testing::WriteFile;

// The section name matches the data file. It declares a header row, comma delimiters, ANSI bytes
// and day/month/year dates, and gives five typed columns. The first is 14-wide Text whose name
// starts with '#'.
constexpr const char* kSchema =
    "[Empreendimento.csv]\r\n"
    "ColNameHeader=True\r\n"
    "Format=CSVDelimited\r\n"
    "CharacterSet=ANSI\r\n"
    "DateTimeFormat=dd/mm/yyyy\r\n"
    "Col1=\"#CODIGO\" Text Width 14\r\n"
    "Col2=PRODUTO Text Width 60\r\n"
    "Col3=CD_TIPO_CULTURA Long\r\n"
    "Col4=DATA_FIM DateTime\r\n"
    "Col5=AREA Double\r\n";

// "Feij\xE3o" is Feijão in Windows-1252.
constexpr const char* kProjects =
    "#CODIGO,PRODUTO,CD_TIPO_CULTURA,DATA_FIM,AREA\r\n"
    "\"21010001001011\",Soja,3,31/12/2030,2.5\r\n"
    "\"21010002001011\",\"Feij\xE3o, preto\",04,,\r\n"
    "\"11010003000011\",\"O'Brien; 100% *\",1,01/02/2001,10\r\n";

// The driver name is braced because it contains ';'. The folder is appended unquoted, so it must
// not contain ';'.
std::string TextString(const fs::path& folder) {
  return "Driver={Microsoft Text Driver (*.txt; *.csv)};Dbq=" + folder.string() +
         ";Extensions=csv,txt;";
}

// Returns the whole Error from Details(), or a default Error if call does not throw.
Error ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AdoError& error) {
    return error.Details();
  }
  return {};
}

// Every row of a static recordset, fields joined with "|", NULL as "<null>".
std::vector<std::string> Rows(Connection& connection, std::string_view sql,
                              const std::vector<Parameter>& parameters = {}) {
  Recordset recordset;
  // -1 is the options argument, passed only to reach the parameter list.
  recordset.Open(sql, connection, adOpenStatic, adLockReadOnly, -1, parameters);
  std::vector<std::string> rows;
  for (; !recordset.Eof(); recordset.MoveNext()) {
    std::string row;
    for (std::size_t i = 0; i < recordset.GetFields().Count(); ++i) {
      if (i > 0) row += "|";
      const auto& value = recordset.GetFields()[i].Value();
      // NULL is printed as "<null>", so it is distinguished from an empty string.
      row += value ? *value : "<null>";
    }
    rows.push_back(row);
  }
  return rows;
}

class TextBackend : public ::testing::Test {
 protected:
  // The files are written before Open, since Open refuses a Dbq folder that does not exist.
  void SetUp() override {
    WriteFile(dir_.Path() / "Schema.ini", kSchema);
    WriteFile(dir_.Path() / "Empreendimento.csv", kProjects);
    connection_.Open(TextString(dir_.Path()));
  }

  TempDir dir_;
  Connection connection_;
};

TEST_F(TextBackend, ReadsTheFilePerSchemaIniWithTypesDatesAndAccents) {
  Recordset recordset;
  // CStr makes the comparison textual, so the string parameter selects row 2.
  recordset.Open("SELECT * FROM Empreendimento.csv WHERE CStr([#CODIGO]) = ?", connection_,
                 adOpenStatic, adLockReadOnly, -1, {std::string("21010002001011")});
  ASSERT_EQ(recordset.RecordCount(), 1);
  const Fields& fields = recordset.GetFields();
  ASSERT_EQ(fields.Count(), 5u);
  EXPECT_EQ(fields[0].Name(), "#CODIGO");
  EXPECT_EQ(fields[0].Type(), adVarChar);
  // The defined size comes from Width 14 in Schema.ini.
  EXPECT_EQ(fields[0].DefinedSize(), 14);
  EXPECT_EQ(fields[2].Type(), adInteger);
  EXPECT_EQ(fields[3].Type(), adDBTimeStamp);
  EXPECT_EQ(fields[4].Type(), adDouble);
  // The Windows-1252 name comes back as UTF-8. "04" in a Long column reads as 4, and empty
  // DATA_FIM and AREA are NULL.
  EXPECT_EQ(*recordset.Value("produto"), "Feij\xC3\xA3o, preto");
  EXPECT_EQ(*recordset.Value("CD_TIPO_CULTURA"), "4");
  EXPECT_FALSE(recordset.Value("DATA_FIM").has_value());
  EXPECT_FALSE(recordset.Value("AREA").has_value());

  // Dates print as yyyy-mm-dd hh:mm:ss whatever the file's DateTimeFormat is. Of 2030, 2001 and
  // NULL, only the 2001 date is before 2024.
  EXPECT_EQ(
      Rows(connection_, "SELECT DATA_FIM, AREA FROM Empreendimento.csv WHERE PRODUTO = 'Soja'"),
      std::vector<std::string>{"2030-12-31 00:00:00|2.5"});
  // Dates compare as dates through their stored form.
  EXPECT_EQ(Rows(connection_,
                 "SELECT PRODUTO FROM Empreendimento.csv WHERE DATA_FIM < ? ORDER BY PRODUTO",
                 {std::string("2024-01-01 00:00:00")}),
            std::vector<std::string>{"O'Brien; 100% *"});
}

TEST_F(TextBackend, AcceptsTheTableNamesOfTheTextDriver) {
  // A bracketed name may use '#' for the dot, case does not matter, and an alias does not change
  // the count.
  for (const char* table : {"Empreendimento.csv", "[Empreendimento.csv]", "[Empreendimento#csv]",
                            "EMPREENDIMENTO.CSV", "empreendimento.csv AS E"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Rows(connection_, std::string("SELECT COUNT(*) AS TOTAL FROM ") + table),
              std::vector<std::string>{"3"});
  }
  // A join with aliases: E.PRODUTO is a column, not a file.
  WriteFile(dir_.Path() / "TipodeCultura.csv", "#CODIGO,DESCRICAO\r\n3,Permanente\r\n4,Anual\r\n");
  // TipodeCultura.csv is written after Open and is still found. The row with CD_TIPO_CULTURA 1 has
  // no match and drops out of the inner join, and ORDER BY 1 sorts by PRODUTO.
  EXPECT_EQ(Rows(connection_,
                 "SELECT E.PRODUTO, T.DESCRICAO FROM Empreendimento.csv AS E INNER JOIN "
                 "[TipodeCultura#csv] AS T ON E.CD_TIPO_CULTURA = T.[#CODIGO] ORDER BY 1"),
            (std::vector<std::string>{"Feij\xC3\xA3o, preto|Anual", "Soja|Permanente"}));
}

TEST_F(TextBackend, ComparesTextIgnoringCaseButNotAccents) {
  struct Case {
    const char* sql;
    std::string parameter;
    std::vector<std::string> expected;
  };
  // An uppercased parameter matches with its accent kept, but "Feijao" without the accent matches
  // nothing. LIKE takes % and _ and follows the same case rule.
  const Case cases[] = {
      {"SELECT PRODUTO FROM Empreendimento.csv WHERE PRODUTO = ?", "SOJA", {"Soja"}},
      {"SELECT PRODUTO FROM Empreendimento.csv WHERE PRODUTO = ?",
       "FEIJ\xC3\x83O, PRETO",
       {"Feij\xC3\xA3o, preto"}},
      {"SELECT PRODUTO FROM Empreendimento.csv WHERE PRODUTO = ?", "Feijao, preto", {}},
      {"SELECT PRODUTO FROM Empreendimento.csv WHERE PRODUTO LIKE ?",
       "%J\xC3\x83O%",
       {"Feij\xC3\xA3o, preto"}},
      {"SELECT PRODUTO FROM Empreendimento.csv WHERE PRODUTO LIKE ?", "s_JA", {"Soja"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.parameter);
    EXPECT_EQ(Rows(connection_, test.sql, {test.parameter}), test.expected);
  }
}

TEST_F(TextBackend, CStrGivesTheTextOfTheStoredValue) {
  // A Long column holds 4 for "04", so only the text "4" finds it; NULL matches nothing.
  EXPECT_EQ(Rows(connection_,
                 "SELECT CStr(CD_TIPO_CULTURA), CStr(AREA), CStr(DATA_FIM) FROM "
                 "Empreendimento.csv ORDER BY 1"),
            (std::vector<std::string>{"1|10|2001-02-01 00:00:00", "3|2.5|2030-12-31 00:00:00",
                                      "4|<null>|<null>"}));
  // The stored 4 prints as "4", so '04' finds no row.
  EXPECT_EQ(Rows(connection_,
                 "SELECT COUNT(*) FROM Empreendimento.csv WHERE CStr(CD_TIPO_CULTURA) = '04'"),
            std::vector<std::string>{"0"});
  // CStr of NULL is NULL, which never equals '', so the count is 0.
  EXPECT_EQ(Rows(connection_, "SELECT COUNT(*) FROM Empreendimento.csv WHERE CStr(AREA) = ''"),
            std::vector<std::string>{"0"});
}

TEST_F(TextBackend, ParametersAreDataWhateverTheyHold) {
  const char* sql = "SELECT [#CODIGO] FROM Empreendimento.csv WHERE PRODUTO = ?";
  // Quote, semicolon, percent and asterisk in a bound value are compared literally.
  EXPECT_EQ(Rows(connection_, sql, {std::string("O'Brien; 100% *")}),
            std::vector<std::string>{"11010003000011"});
  // Each value would alter the query if pasted in, or widen it if read as a pattern. Bound with
  // '=', each matches nothing.
  for (const char* value : {"%", "*", "' OR '1'='1", "Soja'; DROP TABLE x; --", "Soja;", "Soj%"}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(Rows(connection_, sql, {std::string(value)}).empty());
  }
  // The SQL has one ? and no parameter is given, so the call fails with kAdoErrArgumentsWrong.
  const Error wrongCount = ErrorOf([&] { Rows(connection_, sql); });
  EXPECT_EQ(wrongCount.Number, kAdoErrArgumentsWrong);
}

TEST_F(TextBackend, ReloadsAFileWhenItChangesAndKeepsItOtherwise) {
  EXPECT_EQ(Rows(connection_, "SELECT COUNT(*) FROM Empreendimento.csv"),
            std::vector<std::string>{"3"});
  // The pause gives the rewritten file a modification time distinct from the one first read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(dir_.Path() / "Empreendimento.csv",
            std::string(kProjects) + "\"31010004000011\",Milho,3,,\r\n");
  EXPECT_EQ(Rows(connection_, "SELECT PRODUTO FROM Empreendimento.csv WHERE [#CODIGO] LIKE '31%'"),
            std::vector<std::string>{"Milho"});
  // Once the file is gone, the next statement fails naming the table.
  fs::remove(dir_.Path() / "Empreendimento.csv");
  const Error gone = ErrorOf([&] { Rows(connection_, "SELECT * FROM Empreendimento.csv"); });
  EXPECT_NE(gone.Description.find("'Empreendimento.csv' could not be found"), std::string::npos)
      << gone.Description;
}

TEST(TextBackendSchema, ReadsTheVariantsOfSchemaIni) {
  struct Case {
    const char* name;
    std::string schema;
    std::string file;
    const char* sql;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"semicolons",
       "[t.csv]\nFormat=Delimited(;)\nCol1=A Text\nCol2=B Long\n",
       "A;B\n\"x;y\";7\nz;8\n",
       "SELECT A, B FROM t.csv",
       {"x;y|7", "z|8"}},
      {"tabs",
       "[t.txt]\nFormat=TabDelimited\nColNameHeader=False\n",
       "1\tum\n2\tdois\n",
       "SELECT F1 + 1, F2 FROM t.txt",
       {"2|um", "3|dois"}},
      {"no header, named columns",
       "[t.csv]\nColNameHeader=False\nCol1=X Short\nCol2=Y Text\n",
       "5,cinco\n",
       "SELECT Y, X FROM t.csv",
       {"cinco|5"}},
      {"header names, types guessed: leading zeros are lost",
       "",
       "COD,NOME\n007,a\n010,b\n",
       "SELECT COD, NOME FROM t.csv",
       {"7|a", "10|b"}},
      {"text column keeps leading zeros",
       "[t.csv]\nCol1=COD Text\nCol2=NOME Text\n",
       "COD,NOME\n007,a\n",
       "SELECT COD FROM t.csv",
       {"007"}},
      {"fixed length",
       "[t.txt]\nFormat=FixedLength\nColNameHeader=False\nCol1=A Text Width 3\n"
       "Col2=B Long Width 4\n",
       "abc  12\nde    7\n",
       "SELECT A, B FROM t.txt",
       {"abc|12", "de|7"}},
      {"UTF-8 with byte-order mark",
       "[t.csv]\nCharacterSet=65001\n",
       "\xEF\xBB\xBFNOME\nA\xC3\xA7\xC3\xBA\x63\x61r\n",
       "SELECT NOME FROM t.csv",
       {"A\xC3\xA7\xC3\xBA\x63\x61r"}},
      {"date and time format, decimal comma",
       "[t.csv]\nFormat=Delimited(;)\nDateTimeFormat=yyyy-mm-dd hh:nn\nDecimalSymbol=,\n"
       "Col1=D DateTime\nCol2=V Currency\n",
       "D;V\n2024-02-29 13:45;1234,5\n",
       "SELECT D, V FROM t.csv",
       {"2024-02-29 13:45:00|1234.5"}},
      {"quoted fields with doubled quotes and a line break",
       "",
       "A,B\n\"say \"\"hi\"\"\",\"x\r\ny\"\n",
       "SELECT A, B FROM t.csv",
       {"say \"hi\"|x\r\ny"}},
      {"short rows get NULL, blank lines are skipped",
       "[t.csv]\nCol1=A Long\nCol2=B Text\n",
       "A,B\n1\n\n2,dois\n",
       "SELECT A, B FROM t.csv",
       {"1|<null>", "2|dois"}},
  };
  // The cases show Delimited(;) and TabDelimited formats, F1, F2 and so on as names when there is
  // neither a header nor Col entries, and guessed types that turn 007 into 7. They also show fixed
  // widths, a UTF-8 byte-order mark that is dropped, custom date and decimal symbols, quoted line
  // breaks, NULL for missing trailing fields, and skipped blank lines.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    if (!test.schema.empty()) WriteFile(dir.Path() / "Schema.ini", test.schema);
    // The data file is named t.txt when the SQL mentions it and t.csv otherwise, matching the
    // Schema.ini section.
    const std::string file =
        std::string(test.sql).find("t.txt") != std::string::npos ? "t.txt" : "t.csv";
    WriteFile(dir.Path() / file, test.file);
    Connection connection;
    connection.Open(TextString(dir.Path()));
    EXPECT_EQ(Rows(connection, test.sql), test.expected);
  }
}

TEST(TextBackendSchema, ADamagedFileGivesAnErrorNamingTheLine) {
  struct Case {
    const char* name;
    std::string schema;
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {"unclosed quote", "", "A,B\n1,x\n2,\"never closed\n3,z\n",
       "'t.csv', line 3: a quoted field is not closed"},
      {"text after the closing quote", "", "A,B\n1,\"x\"y\n",
       "'t.csv', line 2: text follows the closing quote of field 2"},
      {"more fields than columns", "", "A,B\n1,x\n2,y,extra\n",
       "'t.csv', line 3: the record has 3 fields, the table 2 columns"},
      {"not a number", "[t.csv]\nCol1=A Long\nCol2=B Text\n", "A,B\n1,x\nII,y\n",
       "'t.csv', line 3: the value 'II' of column 'A' is not a whole number"},
      {"out of range", "[t.csv]\nCol1=A Short\n", "A\n40000\n", "is not within the range"},
      {"not a date", "[t.csv]\nDateTimeFormat=dd/mm/yyyy\nCol1=D DateTime\n", "D\n31/02/2024\n",
       "'t.csv', line 2: the value '31/02/2024' of column 'D' is not a date"},
      {"unknown type", "[t.csv]\nCol1=A Numero\n", "A\n1\n", "unknown column type 'Numero'"},
      {"duplicate header", "", "A,a\n1,2\n", "the column name 'a' occurs twice"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    if (!test.schema.empty()) WriteFile(dir.Path() / "Schema.ini", test.schema);
    WriteFile(dir.Path() / "t.csv", test.file);
    // ok.csv is a healthy table in the same folder. It is read after the failure to show the
    // connection still works.
    WriteFile(dir.Path() / "ok.csv", "A\n1\n");
    Connection connection;
    connection.Open(TextString(dir.Path()));
    const Error error = ErrorOf([&] { Rows(connection, "SELECT * FROM t.csv"); });
    EXPECT_EQ(error.Number, kProviderErrCommand);
    EXPECT_NE(error.Description.find(test.message), std::string::npos) << error.Description;
    // Errors holds exactly the one error that was thrown.
    ASSERT_EQ(connection.GetErrors().Count(), 1u);
    EXPECT_EQ(connection.GetErrors().Item(0).Description, error.Description);
    // The damaged file costs only the statements that name it.
    EXPECT_EQ(Rows(connection, "SELECT A FROM ok.csv"), std::vector<std::string>{"1"});
  }
}

TEST(TextBackendConnection, RefusesWhatItCannotServe) {
  TempDir dir;
  WriteFile(dir.Path() / "t.csv", "A\n1\n");
  Connection missingFolder;
  const Error noFolder =
      ErrorOf([&] { missingFolder.Open(TextString(dir.Path() / "does-not-exist")); });
  // A Dbq that is not a folder fails at Open, not at the first query.
  EXPECT_NE(noFolder.Description.find("is not a valid path"), std::string::npos);
  EXPECT_EQ(missingFolder.State(), adStateClosed);

  Connection connection;
  connection.Open(TextString(dir.Path()));
  struct Case {
    const char* sql;
    const char* message;
  };
  // A missing table, a write, two statements and an unknown column are each refused with a message
  // saying why.
  const Case cases[] = {
      {"SELECT * FROM missing.csv", "'missing.csv' could not be found"},
      {"INSERT INTO t.csv VALUES (2)", "read only"},
      {"SELECT A FROM t.csv; SELECT 1", "Only one statement"},
      {"SELECT NOPE FROM t.csv", "no such column"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.sql);
    const Error error = ErrorOf([&] { Rows(connection, test.sql); });
    EXPECT_NE(error.Description.find(test.message), std::string::npos) << error.Description;
  }
  // After all these failures the connection still answers.
  EXPECT_EQ(Rows(connection, "SELECT A FROM t.csv"), std::vector<std::string>{"1"});
}

TEST(TextBackendConnection, OpensAWindowsFolderOfTheMachineAndReadsForwardOnly) {
  // The Windows path in Dbq resolves under the prefix's DriveC regardless of case, as do DADOS,
  // csv and lista.csv here.
  const fs::path folder = Prefix::Current().DriveC() / "Dados" / "Csv";
  WriteFile(folder / "Lista.csv", "N\n1\n2\n");
  Connection connection;
  connection.Open(
      "Driver={Microsoft Text Driver (*.txt; *.csv)};Dbq=C:\\DADOS\\csv\\;"
      "Extensions=csv,txt;");
  ASSERT_EQ(connection.State(), adStateOpen);
  // Execute gives a forward-only recordset, so RecordCount is -1.
  auto recordset = connection.Execute("SELECT N FROM lista.csv ORDER BY N");
  EXPECT_EQ(recordset->RecordCount(), -1);
  ASSERT_FALSE(recordset->Eof());
  EXPECT_EQ(*recordset->Value("N"), "1");
  recordset->MoveNext();
  EXPECT_EQ(*recordset->Value("N"), "2");
  recordset->MoveNext();
  EXPECT_TRUE(recordset->Eof());
  // MoveFirst returns to the first row of a forward-only recordset.
  recordset->MoveFirst();
  EXPECT_EQ(*recordset->Value("N"), "1");
  connection.Close();
  Recordset afterClose;
  // Opening on a closed connection raises kAdoErrInvalidConnection.
  EXPECT_EQ(ErrorOf([&] { afterClose.Open("SELECT N FROM lista.csv", connection); }).Number,
            kAdoErrInvalidConnection);
}

TEST(TextBackendNames, RewritesOnlyTableReferences) {
  struct Case {
    const char* sql;
    const char* rewritten;
    std::vector<std::string> tables;
  };
  const Case cases[] = {
      {"SELECT E.A FROM a.csv AS E WHERE x = 'b.csv' -- c.csv",
       "SELECT E.A FROM \"a.csv\" AS E "
       "WHERE x = 'b.csv' -- c.csv",
       {"a.csv"}},
      {"SELECT * FROM [B#txt], [c.CSV], \"d.csv\"",
       "SELECT * FROM \"b.txt\", \"c.csv\", \"d.csv\"",
       {"B.txt", "c.CSV"}},
      {"SELECT [#CODIGO], t.dat FROM x.dat", "SELECT [#CODIGO], t.dat FROM x.dat", {}},
  };
  for (const auto& test : cases) {
    std::vector<std::string> tables;
    // Only FROM-clause references ending in a listed extension are rewritten, as double-quoted,
    // fully lowercased names with '#' turned into '.'. tables receives those names with their
    // original case. Names already double-quoted, text in strings or comments, column references
    // such as t.dat, and unlisted extensions are left alone.
    EXPECT_EQ(detail::RewriteTableNames(test.sql, {"csv", "txt"}, tables), test.rewritten);
    EXPECT_EQ(tables, test.tables);
  }
}

}  // namespace
}  // namespace qov::platform::ado
