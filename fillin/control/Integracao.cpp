#include "fillin/control/Integracao.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "fillin/control/ControleEmpr.h"
#include "fillin/data/AppConfig.h"
#include "fillin/data/ArquivoTexto.h"
#include "fillin/data/Comando.h"
#include "fillin/data/Singletons.h"
#include "platform/com/com_error.h"
#include "platform/files/path_mapper.h"

namespace qov::fillin {
namespace {

// The day a file was last changed, in local time, as an OLE date; 53 when it does not exist.
double DiaDaAlteracao(const std::string& caminho) {
  std::filesystem::path hospedeiro;
  std::error_code erro;
  if (platform::ToHostPath(caminho, hospedeiro) != platform::kErrorSuccess ||
      !std::filesystem::is_regular_file(hospedeiro, erro)) {
    throw platform::ComError(platform::kErrFileNotFound, "Quillmere", "File not found");
  }
  const auto quando = std::filesystem::last_write_time(hospedeiro, erro);
  if (erro) throw platform::ComError(platform::kErrFileNotFound, "Quillmere", "File not found");
  const std::time_t segundos =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(quando));
  std::tm local{};
  localtime_r(&segundos, &local);
  return platform::MakeOleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

void Integracao::CarregarFormulario(const std::string& astrCodPrograma,
                                    const std::string& astrEmpreendimento,
                                    const std::string& astrSistemaProducao,
                                    const std::string& astrServidor) {
  if (carregador_) {
    carregador_(astrCodPrograma, astrEmpreendimento, astrSistemaProducao, astrServidor);
  } else {
    formulario_.Inicializar(astrCodPrograma, astrEmpreendimento, astrSistemaProducao, astrServidor);
  }
}

void Integracao::FixarCriterios(std::int16_t aintFinalidade, std::int16_t aintAtividade) {
  formulario_.mintFinalidadeFixa = aintFinalidade;
  aintFin = std::to_string(aintFinalidade);
  if (aintAtividade != -1) {
    formulario_.mintAtividadeFixa = aintAtividade;
    aintAti = std::to_string(aintAtividade);
  }
}

std::shared_ptr<Empreendimento> Integracao::ObterEmpreendimento() const {
  return getControleEmpr()->ObterEmpreendimento();
}

std::shared_ptr<Empreendimento> Integracao::IsValido(const std::string& astrEmpreendimento,
                                                     const std::string& astrSistemaProducao,
                                                     const std::string& astrServidor) {
  CarregarFormulario("", astrEmpreendimento, astrSistemaProducao, astrServidor);
  return getControleEmpr()->IsValido(astrEmpreendimento, astrSistemaProducao);
}

bool Integracao::IsValidoPrograma(const std::string& astrEmpreendimento,
                                  const platform::Variant& astrPrograma,
                                  const std::string& astrServidor) {
  CarregarFormulario(astrPrograma.ToString(), astrEmpreendimento, "", astrServidor);
  return getControleEmpr()->IsValidoPrograma(astrEmpreendimento, astrPrograma);
}

double Integracao::PesquisaArquivo() {
  pbooFuncionario = IsAppConfigVazio();
  if (pbooFuncionario) {
    const auto linhas = AbrirConsulta(getConexaoBanco(), consultas::UltimaAtualizacaoBD());
    const std::string texto = Texto(*linhas, "DT_ULT_ATZ");
    const auto data = LerData(texto);
    if (!data) throw platform::ComError(platform::kErrTypeMismatch);
    return *data;
  }
  ArquivoTexto appConfig(CaminhoNaPastaComponente(kNomeAppConfig));
  return DiaDaAlteracao(appConfig.ReadLine());
}

std::string Integracao::TipodeCultura(const std::string& astrEmpreendimento) const {
  return getControleEmpr()->TipodeCultura(astrEmpreendimento);
}

bool Integracao::IsAppConfigVazio() const {
  return ArquivoTexto(CaminhoNaPastaComponente(kNomeAppConfig)).AtEndOfStream();
}

}  // namespace qov::fillin
