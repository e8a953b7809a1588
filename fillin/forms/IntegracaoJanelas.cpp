#include "fillin/forms/IntegracaoJanelas.h"

#include <cstdio>

#include "fillin/control/ControleEmpr.h"
#include "fillin/control/ControleSisProd.h"
#include "fillin/data/Comando.h"
#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "fillin/forms/EmpreendimentoForm.h"
#include "fillin/forms/Janelas.h"
#include "fillin/forms/SistemaProducaoForm.h"

namespace qov::fillin {

IntegracaoJanelas::IntegracaoJanelas() : cascata_(integracao_.Formulario()) {
  // The host's checks load the form as CarregarFormulario does: a Show after them opens on the
  // project they named.
  integracao_.DefinirCarregador([this](const std::string& programa, const std::string& projeto,
                                       const std::string& sistema, const std::string& servidor) {
    cascata_.Inicializar(programa, projeto, sistema, servidor);
    if (janela_) janela_->Sincronizar();
  });
}

IntegracaoJanelas::~IntegracaoJanelas() = default;

void IntegracaoJanelas::CarregarFormulario(const std::string& astrCodPrograma,
                                           const std::string& astrEmpreendimento,
                                           const std::string& astrSistemaProducao,
                                           const std::string& astrServidor) {
  integracao_.CarregarFormulario(astrCodPrograma, astrEmpreendimento, astrSistemaProducao,
                                 astrServidor);
}

EmpreendimentoForm& IntegracaoJanelas::FormularioEmpreendimento() {
  if (!janela_) {
    GarantirAplicacao();
    janela_ = std::make_unique<EmpreendimentoForm>(cascata_);
  }
  return *janela_;
}

void IntegracaoJanelas::Show() {
  GarantirAplicacao();
  if (!PodeExibirJanelas()) {
    // Without a display nobody can choose: the host must not read the preselected project as a
    // choice, so it ends as a cancel does, with no project.
    std::fprintf(stderr,
                 "Quillmere: the selection cannot be shown without a display; no project was "
                 "chosen\n");
    resetControleEmpr();
    return;
  }
  InstalarMensagensQt();
  // One Show that meets the same failure (an unreachable database) in several steps tells it once.
  const MensagensUnicas umaVez;
  EmpreendimentoForm& formulario = FormularioEmpreendimento();
  formulario.setWindowTitle(
      QString::fromStdString(kTituloSelecao + DataCurtaDoSistema(integracao_.PesquisaArquivo())));
  const auto reinicializar = [&] {
    // The host's server name stays: database connections keep going where the host said.
    cascata_.Inicializar("", "-1", "", EstadoComponente().servidor);
    formulario.Sincronizar();
  };
  if (!integracao_.aintFin.empty() && !integracao_.aintAti.empty()) {
    const auto controle = getControleEmpr();
    cascata_.AtribuirTexto(kFinalidade, controle->ObterFinalidade(integracao_.aintFin));
    cascata_.AtribuirTexto(kAtividade,
                           controle->ObterAtividade(integracao_.aintFin, integracao_.aintAti));
    reinicializar();
  }
  for (;;) {
    formulario.Sincronizar();
    ExibirModal(formulario);
    // Closing unloads the window: its next load starts empty.
    cascata_.Limpar();
    formulario.Sincronizar();
    const auto projeto = getControleEmpr()->ObterEmpreendimento();
    if (!projeto) return;
    const auto& preset = integracao_.Formulario().pobjSistemaProducao;
    SistemaProducaoForm sistema;
    sistema.Inicializar(projeto->Codigo(), preset);
    if (preset || sistema.IsSeAplica()) ExibirModal(sistema);
    const auto escolhido = getControleSisProd()->ObterSistemaProducao();
    projeto->SetSistemaProducao(escolhido);
    if (escolhido) return;
    reinicializar();
  }
}

}  // namespace qov::fillin
