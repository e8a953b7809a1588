#include "fillin/data/Conexoes.h"

#include <ctime>
#include <mutex>

#include "fillin/data/AppConfig.h"
#include "fillin/data/ArquivoTexto.h"
#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "platform/ado/ado_automation.h"
#include "platform/ado/connection_string.h"
#include "platform/com/activation.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::fillin {
namespace {

using platform::ado::Connection;

constexpr const char* kCrLf = "\r\n";
constexpr const char* kFalhaConexao =
    "N\xC3\xA3o foi poss\xC3\xADvel estabelecer conex\xC3\xA3o com o servidor. ";
constexpr const char* kAnoteErro =
    "Por favor, anote o nome e o n\xC3\xBAmero do erro e entre em contato com o 4707.";

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

std::shared_ptr<ConectorBanco>& ConectorDefinido() {
  static std::shared_ptr<ConectorBanco> conector;
  return conector;
}

std::shared_ptr<ConectorBanco> Conector() {
  std::lock_guard lock(Guard());
  if (!ConectorDefinido()) ConectorDefinido() = std::make_shared<ConectorFabrica>();
  return ConectorDefinido();
}

std::string Configuracao(const char* nome, const char* padrao) {
  platform::RegValue valor;
  if (platform::MachineRegistry().QueryValue(platform::RegRoot::LocalMachine, kChaveConfiguracao,
                                             nome, valor) == platform::kErrorSuccess &&
      (valor.type == platform::kRegSz || valor.type == platform::kRegExpandSz)) {
    return valor.AsString();
  }
  return padrao;
}

std::string Hoje() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  char texto[16];
  std::strftime(texto, sizeof texto, "%d/%m/%Y", &local);
  return texto;
}

// The connection string without its password, whatever the string says about keeping it.
std::string SemSenha(const std::string& texto) {
  try {
    return platform::ado::ConnectionStringWithoutPassword(texto);
  } catch (const platform::ado::AdoError&) {
    return {};  // a string that cannot be read cannot be shown safely
  }
}

}  // namespace

std::string PassphraseComponente() { return Configuracao("Passphrase", kPassphrasePadrao); }
std::string ServidorPadrao() { return Configuracao("ServidorPadrao", kServidorPadrao); }

std::string TextoConexaoArquivo(const std::string& pasta) {
  std::string valor = pasta;
  if (pasta.find_first_of(";{}=") != std::string::npos ||
      (!pasta.empty() && (pasta.front() == ' ' || pasta.back() == ' '))) {
    valor = "{";
    for (char c : pasta) {
      valor += c;
      if (c == '}') valor += '}';
    }
    valor += "}";
  }
  return "Driver={Microsoft Text Driver (*.txt; *.csv)};Dbq=" + valor + ";Extensions=csv,txt;";
}

ResultadoConexao ConectorFabrica::Conectar(const PedidoConexao& pedido) {
  const auto fabrica = platform::CreateObject(kProgIdFabricaConexao);
  ResultadoConexao resultado;
  try {
    const platform::Variant conexao =
        fabrica->Call("getConnection",
                      {platform::Variant(pedido.sistema), platform::Variant(pedido.passphrase),
                       platform::Variant(pedido.sgbd), platform::Variant(pedido.servidor),
                       platform::Variant(pedido.bancoDados), platform::Variant(pedido.arquivoIni)});
    if (conexao.IsObject()) resultado.conexao = conexao.ToObject();
  } catch (const platform::ComError& error) {
    resultado.ultimoErro = error.Description();
  } catch (const platform::ado::AdoError& error) {
    resultado.ultimoErro = error.Description();
  }
  return resultado;
}

ResultadoConexao ConectorDireto::Conectar(const PedidoConexao&) {
  ResultadoConexao resultado;
  auto conexao = std::make_shared<Connection>();
  resultado.conexao = ObjetoConexao(conexao);
  try {
    conexao->Open(textoConexao_);
  } catch (const platform::ado::AdoError& error) {
    resultado.ultimoErro = error.Description();
  }
  return resultado;
}

ConexaoAdo ObjetoConexao(std::shared_ptr<Connection> conexao) {
  return std::make_shared<platform::ado::ConnectionObject>(std::move(conexao));
}

void DefinirConectorBanco(std::shared_ptr<ConectorBanco> conector) {
  std::lock_guard lock(Guard());
  ConectorDefinido() = std::move(conector);
}

ConexaoAdo AbrirConexaoArquivo() {
  const std::string caminhoAppConfig = CaminhoNaPastaComponente(kNomeAppConfig);
  ArquivoTexto appConfig(caminhoAppConfig);
  // Without a second line the folder is App.config's own path, which the driver then refuses.
  std::string pasta = caminhoAppConfig;
  // Line 1 is read whatever the file holds: an empty App.config fails here with 62, before any
  // driver is asked.
  appConfig.ReadLine();
  if (!appConfig.AtEndOfStream()) pasta = appConfig.ReadLine();
  auto conexao = std::make_shared<Connection>();
  platform::ado::RaiseAsComError([&] { conexao->Open(TextoConexaoArquivo(pasta)); });
  return ObjetoConexao(std::move(conexao));
}

namespace {

// The one message that one action tells once, however many of its steps meet it.
void MostrarFalhaConexao(std::string texto) {
  MostrarMensagem(Mensagem{.titulo = kTituloComponente, .texto = std::move(texto), .umaVez = true});
}

}  // namespace

ConexaoAdo AbrirConexaoBanco() {
  const auto conector = Conector();
  const std::string servidor = EstadoComponente().servidor;
  PedidoConexao pedido{kSistema,    PassphraseComponente(),
                       kSgbd,       servidor.empty() ? ServidorPadrao() : servidor,
                       kBancoDados, CaminhoNaPastaComponente(kArquivoConfiguracao)};
  ResultadoConexao resultado = conector->Conectar(pedido);
  // From here on a failure is not raised: it ends in the message below.
  try {
    if (!resultado.conexao) resultado.conexao = ObjetoConexao(std::make_shared<Connection>());
    if (resultado.conexao->Get("State").ToI4() == platform::ado::adStateOpen) {
      return resultado.conexao;
    }
    MostrarFalhaConexao(
        MensagemFalhaConexao(*resultado.conexao, Hoje(), PastaComponente(), resultado.ultimoErro));
  } catch (const platform::ComError& error) {
    MostrarFalhaConexao(MensagemFalhaConexao(*ObjetoConexao(std::make_shared<Connection>()),
                                             Hoje(), PastaComponente(), error.Description()));
  }
  return nullptr;
}

std::string MensagemFalhaConexao(platform::Dispatch& conexao, const std::string& data,
                                 const std::string& pasta, const std::string& ultimoErro) {
  const auto erros = conexao.Get("Errors").ToObject();
  if (erros && erros->Get("Count").ToI4() > 0) {
    const auto primeiro = erros->Call("Item", {platform::Variant(std::int32_t{0})}).ToObject();
    return std::string(kFalhaConexao) + kCrLf + kCrLf + kCrLf + data + kCrLf + kCrLf +
           "Ocorreu o erro: " + kCrLf + kCrLf + primeiro->Get("Number").ToString() + " - " +
           primeiro->Get("Description").ToString() + "." + kCrLf + kCrLf + kAnoteErro;
  }
  return std::string(kFalhaConexao) + kCrLf + data + kCrLf + "Caminho: " + pasta + kCrLf +
         "Status: " + conexao.Get("State").ToString() +
         "Conex\xC3\xA3o:" + SemSenha(conexao.Get("ConnectionString").ToString()) + kCrLf +
         "Erro: " + ultimoErro + kCrLf + kAnoteErro;
}

}  // namespace qov::fillin
