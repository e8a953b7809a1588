#include "fillin/model/Empreendimento.h"

#include "fillin/model/Funcoes.h"

namespace qov::fillin {
namespace {

// Where each part stands in the 14-character project code (0-based start, length).
struct Slice {
  std::size_t start;
  std::size_t length;
};
constexpr Slice kAtividade{0, 1};
constexpr Slice kFinalidade{1, 1};
constexpr Slice kModalidade{2, 2};
constexpr Slice kProduto{4, 4};
constexpr Slice kVariedade{8, 3};
constexpr Slice kConsorcio{11, 1};
constexpr Slice kCestaSafras{12, 1};
constexpr Slice kZoneamento{13, 1};
constexpr std::size_t kCodeLength = 14;

}  // namespace

Empreendimento::Empreendimento()
    : finalidade_(std::make_shared<Criterio>()),
      atividade_(std::make_shared<Criterio>()),
      modalidade_(std::make_shared<Criterio>()),
      produto_(std::make_shared<Criterio>()),
      variedade_(std::make_shared<Criterio>()),
      cestaSafras_(std::make_shared<Criterio>()),
      zoneamento_(std::make_shared<Criterio>()),
      consorcio_(std::make_shared<Criterio>()),
      sistemaProducao_(std::make_shared<fillin::SistemaProducao>()),
      unidadeMedida_(std::make_shared<fillin::UnidadeMedida>()),
      unidadeMedidaPrevisao_(std::make_shared<fillin::UnidadeMedida>()) {}

void Empreendimento::setCodigo(const std::string& astrCod) {
  const auto characters = SplitCharacters(astrCod);
  if (characters.size() != kCodeLength) return;
  const auto slice = [&](Slice where) {
    std::string text;
    for (std::size_t i = where.start; i < where.start + where.length; ++i) text += characters[i];
    return text;
  };
  finalidade_->SetCodigo(slice(kFinalidade));
  atividade_->SetCodigo(slice(kAtividade));
  modalidade_->SetCodigo(slice(kModalidade));
  produto_->SetCodigo(slice(kProduto));
  variedade_->SetCodigo(slice(kVariedade));
  cestaSafras_->SetCodigo(slice(kCestaSafras));
  zoneamento_->SetCodigo(slice(kZoneamento));
  consorcio_->SetCodigo(slice(kConsorcio));
}

std::array<const Criterio*, 8> Empreendimento::CodeOrder() const {
  return {atividade_.get(), finalidade_.get(), modalidade_.get(),  produto_.get(),
          variedade_.get(), consorcio_.get(),  cestaSafras_.get(), zoneamento_.get()};
}

std::string Empreendimento::Codigo() const {
  std::string codigo;
  for (const Criterio* part : CodeOrder()) {
    if (part->Codigo() != kCodigoNaoEscolhido) codigo += part->Codigo();
  }
  return codigo;
}

std::string Empreendimento::ToString() const {
  std::string text;
  for (const Criterio* part : CodeOrder()) {
    text += part->Codigo() == kCodigoNaoEscolhido ? std::string("0") : part->Descricao();
  }
  return text;
}

bool Empreendimento::IsValido() const {
  struct Bound {
    const Criterio* part;
    std::int32_t minimum;
  };
  const Bound bounds[] = {
      {finalidade_.get(), 1}, {atividade_.get(), 1}, {modalidade_.get(), 1},
      {produto_.get(), 1},    {variedade_.get(), 0}, {cestaSafras_.get(), 0},
      {zoneamento_.get(), 1}, {consorcio_.get(), 0},
  };
  for (const auto& bound : bounds) {
    if (bound.part->CodigoNumerico() < bound.minimum) return false;
  }
  return true;
}

}  // namespace qov::fillin
