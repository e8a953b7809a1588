#include "fillin/data/AppConfig.h"

#include <mutex>

#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "platform/com/com_error.h"
#include "platform/com/server/com_server.h"
#include "platform/files/path_mapper.h"

namespace qov::fillin {
namespace {

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

std::optional<std::string>& PastaDefinida() {
  static std::optional<std::string> pasta;
  return pasta;
}

void Ancora() {}

}  // namespace

std::string PastaComponente() {
  std::lock_guard lock(Guard());
  if (!PastaDefinida()) {
    PastaDefinida() = platform::ToWindowsPath(
        platform::ModulePathOf(reinterpret_cast<const void*>(&Ancora)).parent_path());
  }
  return *PastaDefinida();
}

void DefinirPastaComponente(std::string pastaWindows) {
  std::lock_guard lock(Guard());
  PastaDefinida() = std::move(pastaWindows);
}

std::string CaminhoNaPastaComponente(std::string_view nome) {
  std::string pasta = PastaComponente();
  if (pasta.empty() || pasta.back() != '\\') pasta += '\\';
  return pasta + std::string(nome);
}

FonteDados DecidirFonte(const SituacaoAppConfig& appConfig, std::string_view servidor) {
  if (!appConfig.existe) return FonteDados::Nenhuma;
  if (!servidor.empty() || appConfig.vazio) return FonteDados::BancoDados;
  return FonteDados::ArquivoProjeto;
}

std::unique_ptr<ArquivoTexto> AbrirArquivoEmpreendimento() {
  try {
    SituacaoAppConfig situacao;
    ArquivoTexto appConfig(CaminhoNaPastaComponente(kNomeAppConfig));
    situacao.existe = true;
    situacao.vazio = appConfig.AtEndOfStream();
    if (!situacao.vazio) situacao.primeiraLinha = appConfig.ReadLine();
    switch (DecidirFonte(situacao, EstadoComponente().servidor)) {
      case FonteDados::BancoDados:
        EstadoComponente().bancoDados = true;
        return nullptr;
      case FonteDados::ArquivoProjeto:
        return std::make_unique<ArquivoTexto>(situacao.primeiraLinha);
      case FonteDados::Nenhuma:
        return nullptr;
    }
  } catch (const platform::ComError& error) {
    if (error.Number() != platform::kErrFileNotFound) {
      MostrarMensagem(error.Description() + " - " + std::to_string(error.Number()),
                      IconeMensagem::Critico);
    }
  }
  return nullptr;
}

}  // namespace qov::fillin
