#pragma once
// The two data sources' connections. File mode: the ODBC text driver over the CSV folder named
// on line 2 of App.config. Database mode: a connection obtained from a database connector, by
// default VTDAO.connectionFactory created by ProgID, which reads the database user and password
// from the settings file S736UU.ini beside the component.
//
// A connection is held as its ADO automation object: the factory's lives in another library and
// is reachable only through its members, so every statement runs through an ADO Command of this
// library (see Comando.h) and the file connection is handled the same way.
//
// The component's pass phrase and its default server are settings: the values "Passphrase" and
// "ServidorPadrao" (REG_SZ) of HKLM\Software\Quillmere in the machine's registry, defaulting to
// the values the component has always used.

#include <memory>
#include <string>

#include "platform/ado/connection.h"
#include "platform/com/dispatch.h"

namespace qov::fillin {

// An ADO Connection object, this library's own or one another library handed over.
using ConexaoAdo = std::shared_ptr<platform::Dispatch>;

inline constexpr const char* kSistema = "S736";
inline constexpr const char* kSgbd = "MSSQL";
inline constexpr const char* kBancoDados = "DDES736";
inline constexpr const char* kArquivoConfiguracao = "S736UU.ini";
inline constexpr const char* kProgIdFabricaConexao = "VTDAO.connectionFactory";
inline constexpr const char* kChaveConfiguracao = "Software\\Quillmere";
inline constexpr const char* kPassphrasePadrao =
    "Quando a chuva cai no sert\xC3\xA3o, a terra \xC3\xA9 verde.";
inline constexpr const char* kServidorPadrao = "localhost";

// The settings with their defaults.
std::string PassphraseComponente();
std::string ServidorPadrao();

// "Driver={Microsoft Text Driver (*.txt; *.csv)};Dbq=<folder>;Extensions=csv,txt;", the folder
// quoted when it holds a character that could end or add an attribute.
std::string TextoConexaoArquivo(const std::string& pasta);

// What getConnection is called with.
struct PedidoConexao {
  std::string sistema;
  std::string passphrase;
  std::string sgbd;
  std::string servidor;
  std::string bancoDados;
  std::string arquivoIni;
};

// The connection obtained (null when none) and the description of the last error met on the way.
struct ResultadoConexao {
  ConexaoAdo conexao;
  std::string ultimoErro;
};

class ConectorBanco {
 public:
  virtual ~ConectorBanco() = default;
  // Errors met after the connector exists are not raised but returned in ultimoErro.
  virtual ResultadoConexao Conectar(const PedidoConexao& pedido) = 0;
};

// VTDAO.connectionFactory, created by ProgID at each call (a class that is not registered raises
// ComError 429 to the caller), asked late-bound for the connection, which is used as it comes.
class ConectorFabrica : public ConectorBanco {
 public:
  ResultadoConexao Conectar(const PedidoConexao& pedido) override;
};

// An ADO connection string of its own, for tools and tests that reach a database directly.
class ConectorDireto : public ConectorBanco {
 public:
  explicit ConectorDireto(std::string textoConexao) : textoConexao_(std::move(textoConexao)) {}
  ResultadoConexao Conectar(const PedidoConexao& pedido) override;

 private:
  std::string textoConexao_;
};

// Replaces the connector of the process (null restores VTDAO.connectionFactory).
void DefinirConectorBanco(std::shared_ptr<ConectorBanco> conector);

// An ADO Connection object of this library around `conexao`.
ConexaoAdo ObjetoConexao(std::shared_ptr<platform::ado::Connection> conexao);

// The file-mode connection, newly opened. Raises ComError 53 when App.config is missing and the
// text driver's error when the folder cannot be opened.
ConexaoAdo AbrirConexaoArquivo();

// An open database connection, or null after showing why it could not be opened.
ConexaoAdo AbrirConexaoBanco();

// The message shown when the database connection is not open. `conexao` may be closed; `data` is
// today as "dd/mm/yyyy". A password in the connection string is never shown.
std::string MensagemFalhaConexao(platform::Dispatch& conexao, const std::string& data,
                                 const std::string& pasta, const std::string& ultimoErro);

}  // namespace qov::fillin
