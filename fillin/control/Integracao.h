#pragma once
// The host's entry class, without its windows: it fixes the purpose and activity, initialises
// the selection, hands back the chosen project, and checks a project (with its production
// system) or a project against programmes, its crop type and the date of the reference data.
// The chosen project lives in the controller singleton of this thread, shared by every
// Integracao on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "fillin/control/EmpreendimentoFormDados.h"
#include "fillin/model/Empreendimento.h"
#include "platform/com/variant.h"

namespace qov::fillin {

class Integracao {
 public:
  std::string aintFin;           // the fixed purpose as text; empty when none
  std::string aintAti;           // the fixed activity as text; empty when none
  bool pbooFuncionario = false;  // App.config empty (online installation), per PesquisaArquivo
  std::string pstrServidor;      // kept for hosts; nothing reads it

  void CarregarFormulario(const std::string& astrCodPrograma,
                          const std::string& astrEmpreendimento = {},
                          const std::string& astrSistemaProducao = {},
                          const std::string& astrServidor = {});
  void FixarCriterios(std::int16_t aintFinalidade, std::int16_t aintAtividade = -1);
  std::shared_ptr<Empreendimento> ObterEmpreendimento() const;
  std::shared_ptr<Empreendimento> IsValido(const std::string& astrEmpreendimento,
                                           const std::string& astrSistemaProducao,
                                           const std::string& astrServidor = {});
  bool IsValidoPrograma(const std::string& astrEmpreendimento,
                        const platform::Variant& astrPrograma,
                        const std::string& astrServidor = {});
  // The version date of the reference data (an OLE date, no time of day): the database's last
  // update when App.config is empty, else the last change of the project file it names.
  double PesquisaArquivo();
  std::string TipodeCultura(const std::string& astrEmpreendimento) const;

  EmpreendimentoFormDados& Formulario() { return formulario_; }

  // Who loads the project form for CarregarFormulario, IsValido and IsValidoPrograma: the
  // window's cascade, which also fills the lists and preselects the project, where there is
  // one; without it only the form's data are initialised.
  using Carregador =
      std::function<void(const std::string& astrCodPrograma, const std::string& astrEmpreendimento,
                         const std::string& astrSistemaProducao, const std::string& astrServidor)>;
  void DefinirCarregador(Carregador carregador) { carregador_ = std::move(carregador); }

 private:
  bool IsAppConfigVazio() const;

  EmpreendimentoFormDados formulario_;
  Carregador carregador_;
};

}  // namespace qov::fillin
