#pragma once
// The data sources the fill-in data and controller suites run on, each with the sample data set:
// the CSV files through the text driver (file mode), and the database tables through a real ODBC
// driver (database mode): SQLite's, over a file made from the sample SQL script, and PostgreSQL's,
// over a fresh database of the server that test.sh starts (skipped when QOV_PG_* are not set).
//
// A suite is written once as TEST_P over FonteTest; each case runs its body on a fresh thread
// (the component's state exists once per thread) with the source set up.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fillin/data/Conexoes.h"
#include "fillin/data/Singletons.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/com/com_error.h"
#include "platform/prefix/prefix.h"
#include "tests/fillin/data/data_test_support.h"
#include "tests/support/temp_prefix.h"

namespace qov::fillin::testing {

enum class Fonte { Csv, SqliteOdbc, PostgreSqlOdbc };

inline std::string NomeFonte(const ::testing::TestParamInfo<Fonte>& info) {
  switch (info.param) {
    case Fonte::Csv:
      return "Csv";
    case Fonte::SqliteOdbc:
      return "SqliteOdbc";
    case Fonte::PostgreSqlOdbc:
      return "PostgreSqlOdbc";
  }
  return "Unknown";
}

inline const std::filesystem::path& PastaAmostras() {
  static const std::filesystem::path pasta =
      std::filesystem::path(QOV_SOURCE_DIR) / "samples" / "fillin";
  return pasta;
}

// The statements of the sample SQL script, one by one.
inline std::vector<std::string> ComandosScript() {
  const std::string texto = qov::testing::ReadFile(PastaAmostras() / "sql" / "ddes736.sql");
  std::vector<std::string> comandos;
  std::string atual;
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    const std::string linha = texto.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (linha.rfind("--", 0) == 0 || linha.empty()) continue;
    atual += linha + "\n";
    if (linha.back() == ';') {
      atual.erase(atual.size() - 2);  // the ";" and the line break
      comandos.push_back(atual);
      atual.clear();
    }
  }
  return comandos;
}

// The databases of this run, made on first use and dropped at its end (Descartar).
class BancosAmostra {
 public:
  static BancosAmostra& Instancia() {
    static BancosAmostra bancos;
    return bancos;
  }

  const std::string& Sqlite() {
    if (sqlite_.empty()) {
      pastaSqlite_ = std::make_unique<qov::testing::TempDir>();
      const auto arquivo = pastaSqlite_->Path() / "ddes736.db";
      sqlite3* db = nullptr;
      sqlite3_open(arquivo.c_str(), &db);
      char* erro = nullptr;
      const std::string script = qov::testing::ReadFile(PastaAmostras() / "sql" / "ddes736.sql");
      if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
        ADD_FAILURE() << "sample script: " << (erro ? erro : "");
      }
      sqlite3_free(erro);
      sqlite3_close(db);
      sqlite_ = "Driver=SQLite3;Database=" + arquivo.string();
    }
    return sqlite_;
  }

  static bool TemPostgreSql() {
    for (const char* nome : {"QOV_PG_HOST", "QOV_PG_PORT", "QOV_PG_USER", "QOV_PG_PASSWORD"}) {
      if (!std::getenv(nome)) return false;
    }
    return true;
  }

  static std::string TextoPostgreSql(const std::string& banco) {
    return std::string("Driver=PostgreSQL Unicode;Server=") + std::getenv("QOV_PG_HOST") +
           ";Port=" + std::getenv("QOV_PG_PORT") + ";Database=" + banco +
           ";UID=" + std::getenv("QOV_PG_USER") + ";PWD=" + std::getenv("QOV_PG_PASSWORD");
  }

  const std::string& PostgreSql() {
    if (postgres_.empty()) {
      nomePostgres_ =
          "qov_fillin_" + std::to_string(getpid()) + "_" + std::to_string(std::rand() % 100000);
      platform::ado::Connection servidor;
      servidor.Open(TextoPostgreSql("postgres"));
      servidor.Execute("CREATE DATABASE " + nomePostgres_ + " ENCODING 'UTF8' TEMPLATE template0");
      servidor.Close();
      platform::ado::Connection banco;
      banco.Open(TextoPostgreSql(nomePostgres_));
      for (const auto& comando : ComandosScript()) banco.Execute(comando);
      banco.Close();
      postgres_ = TextoPostgreSql(nomePostgres_);
    }
    return postgres_;
  }

  void Descartar() {
    sqlite_.clear();
    pastaSqlite_.reset();
    if (nomePostgres_.empty()) return;
    try {
      platform::ado::Connection servidor;
      servidor.Open(TextoPostgreSql("postgres"));
      servidor.Execute("DROP DATABASE IF EXISTS " + nomePostgres_);
    } catch (...) {
      ADD_FAILURE() << "cannot drop the test database " << nomePostgres_;
    }
    nomePostgres_.clear();
    postgres_.clear();
  }

 private:
  std::unique_ptr<qov::testing::TempDir> pastaSqlite_;
  std::string sqlite_;
  std::string nomePostgres_;
  std::string postgres_;
};

// unixODBC keeps the configuration folder of its first use for the whole process, so the program
// runs on one prefix that outlives every test. A test program registers it once; at its end the
// run's databases are dropped.
class PrefixoPrograma : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<qov::testing::TempDir>();
    setenv("QOV_PREFIX", dir_->Path().c_str(), 1);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    platform::Prefix::Reset();
  }
  void TearDown() override {
    // Before the prefix goes: the driver manager finds its drivers there.
    BancosAmostra::Instancia().Descartar();
    platform::Prefix::Reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<qov::testing::TempDir> dir_;
};

// One source set up for a test: the component folder with its App.config, and in database mode
// the connector that opens the source's database.
class FonteTest : public ::testing::TestWithParam<Fonte> {
 protected:
  void SetUp() override {
    if (GetParam() == Fonte::PostgreSqlOdbc && !BancosAmostra::TemPostgreSql()) {
      GTEST_SKIP() << "QOV_PG_* are not set: no PostgreSQL server";
    }
    if (GetParam() == Fonte::Csv) {
      const auto csv = PastaAmostras() / "csv";
      pasta_.WriteAppConfig((csv / "Empreendimento.csv").string() + "\r\n" + csv.string() + "\r\n");
    } else {
      pasta_.WriteAppConfig("");
      DefinirConectorBanco(std::make_shared<ConectorDireto>(TextoBanco()));
    }
  }
  void TearDown() override { DefinirConectorBanco(nullptr); }

  bool Banco() const { return GetParam() != Fonte::Csv; }
  std::string TextoBanco() {
    return GetParam() == Fonte::SqliteOdbc ? BancosAmostra::Instancia().Sqlite()
                                           : BancosAmostra::Instancia().PostgreSql();
  }

  // Runs the body on a fresh thread; a failure raised there becomes a test failure.
  void NaFonte(const std::function<void()>& corpo) {
    OnFreshThread([&] {
      try {
        corpo();
      } catch (const platform::ComError& erro) {
        ADD_FAILURE() << "ComError " << erro.Number() << ": " << erro.Description();
      } catch (const platform::ado::AdoError& erro) {
        ADD_FAILURE() << "AdoError " << erro.Number() << ": " << erro.Description();
      }
    });
  }

  ComponentFolder pasta_;
  MessageRecorder mensagens_;
};

// The number of the error that `corpo` raises (0 when none).
inline std::int32_t NumeroDoErro(const std::function<void()>& corpo) {
  try {
    corpo();
  } catch (const platform::ComError& erro) {
    return erro.Number();
  } catch (const platform::ado::AdoError& erro) {
    return erro.Number();
  }
  return 0;
}

// The rows of a recordset, each as its fields' texts joined with "|", in the recordset's order.
inline std::vector<std::string> Linhas(platform::ado::Recordset& linhas) {
  std::vector<std::string> resultado;
  if (linhas.State() != platform::ado::adStateOpen) return resultado;
  for (linhas.MoveFirst(); !linhas.Eof(); linhas.MoveNext()) {
    std::string linha;
    for (std::size_t i = 0; i < linhas.GetFields().Count(); ++i) {
      if (i) linha += "|";
      linha += linhas.GetFields()[i].Value().value_or("<null>");
    }
    resultado.push_back(linha);
  }
  return resultado;
}

#define QOV_FONTES_DE_DADOS(Suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(Fontes, Suite,                                                    \
                           ::testing::Values(::qov::fillin::testing::Fonte::Csv,             \
                                             ::qov::fillin::testing::Fonte::SqliteOdbc,      \
                                             ::qov::fillin::testing::Fonte::PostgreSqlOdbc), \
                           ::qov::fillin::testing::NomeFonte)

}  // namespace qov::fillin::testing
