#include "fillin/com/ObjetosClasses.h"

#include <array>

#include "platform/ado/ado_automation.h"

namespace qov::fillin {
namespace {

using platform::Args;
using platform::Variant;

Variant Linhas(RecordsetPtr linhas) {
  return Variant(std::make_shared<platform::ado::RecordsetObject>(std::move(linhas)));
}

std::string Opcional(const Args& a, std::size_t i) { return a.TextOr(i, ""); }

struct NomeParte {
  const char* dao;       // the DAOSP file-mode member; the database one adds "BD"
  const char* controle;  // the ControleSisProd member
  ParteSistema parte;
};
constexpr std::array<NomeParte, 6> kPartes = {
    NomeParte{"GetTiposAgricultura", "ObterTiposAgricultura", ParteSistema::TipoAgricultura},
    NomeParte{"GetTiposIntegracaoConsorcio", "ObterTiposIntegracaoConsorcio",
              ParteSistema::TipoIntegracaoConsorcio},
    NomeParte{"GetGraosSementes", "ObterGraosSementes", ParteSistema::GraoSemente},
    NomeParte{"GetTiposIrrigacao", "ObterTiposIrrigacao", ParteSistema::TipoIrrigacao},
    NomeParte{"GetTiposCultivo", "ObterTiposCultivo", ParteSistema::TipoCultivo},
    NomeParte{"GetFasesCiclosProducao", "ObterFasesCiclosProducao",
              ParteSistema::FaseCicloProducao},
};

}  // namespace

DAOEMPObjeto::DAOEMPObjeto()
    : valor_(platform::ado::RaiseAsComError([] { return std::make_shared<DAOEMP>(); })) {
  using Getter = NivelPtr (DAOEMP::*)() const;
  const std::array<std::pair<const char*, Getter>, 8> niveis = {{
      {"GetFinalidades", &DAOEMP::GetFinalidades},
      {"GetAtividades", &DAOEMP::GetAtividades},
      {"GetModalidades", &DAOEMP::GetModalidades},
      {"GetProdutos", &DAOEMP::GetProdutos},
      {"GetVariedades", &DAOEMP::GetVariedades},
      {"GetCestaSafras", &DAOEMP::GetCestaSafras},
      {"GetZoneamentos", &DAOEMP::GetZoneamentos},
      {"GetConsorcios", &DAOEMP::GetConsorcios},
  }};
  for (const auto& [nome, ler] : niveis) {
    Membro(nome, 0, [this, ler = ler](const Args&) { return Objeto(((*valor_).*ler)()); });
  }
  Membro("GetDadosBD", 0, [this](const Args&) {
    const auto arvore = valor_->GetDadosBD();
    return arvore ? Variant(std::make_shared<ArvoreObjeto>(arvore)) : Variant::Nothing();
  });
  Interface(kInterface,
            {"GetFinalidades", "GetAtividades", "GetModalidades", "GetProdutos", "GetVariedades",
             "GetCestaSafras", "GetZoneamentos", "GetConsorcios", "GetDadosBD"});
}

DAOPMObjeto::DAOPMObjeto() : valor_(std::make_shared<DAOPM>()) {
  Membro("GetFinalidadeByPrograma", 1,
         [this](const Args& a) { return Linhas(valor_->GetFinalidadeByPrograma(a.Text(0))); });
  Membro("GetFinalidadeByCodigo", 1,
         [this](const Args& a) { return Linhas(valor_->GetFinalidadeByCodigo(a.Text(0))); });
  Membro("GetFinalidades", 0, [this](const Args&) { return Linhas(valor_->GetFinalidades()); });
  Membro("GetAtividadeByProgramaAndFinalidade", 2, [this](const Args& a) {
    return Linhas(valor_->GetAtividadeByProgramaAndFinalidade(a.Text(0), a.Text(1)));
  });
  Membro("GetAtividadeByFinalidade", 1,
         [this](const Args& a) { return Linhas(valor_->GetAtividadeByFinalidade(a.Text(0))); });
  Membro("GetModalidadeByProgramaAndFinalidadeAndAtividade", 3, [this](const Args& a) {
    return Linhas(
        valor_->GetModalidadeByProgramaAndFinalidadeAndAtividade(a.Text(0), a.Text(1), a.Text(2)));
  });
  Membro("GetProgramaByFinalidadeAndAtividadeAndModalidade", 3, [this](const Args& a) {
    return Linhas(
        valor_->GetProgramaByFinalidadeAndAtividadeAndModalidade(a.Text(0), a.Text(1), a.Text(2)));
  });
  Membro("GetProgramaByFinalidadeAndAtividadeAndModalidadeBD", 3, [this](const Args& a) {
    return Linhas(valor_->GetProgramaByFinalidadeAndAtividadeAndModalidadeBD(a.Text(0), a.Text(1),
                                                                             a.Text(2)));
  });
  Membro("GetModalidadeByFinalidadeAndAtividade", 2, [this](const Args& a) {
    return Linhas(valor_->GetModalidadeByFinalidadeAndAtividade(a.Text(0), a.Text(1)));
  });
  Membro("GetModalidadeByFinalidadeAndAtividadeBD", 2, [this](const Args& a) {
    return Linhas(valor_->GetModalidadeByFinalidadeAndAtividadeBD(a.Text(0), a.Text(1)));
  });
  Membro("GetTipodeCultura", 1,
         [this](const Args& a) { return Variant(valor_->GetTipodeCultura(a.Text(0))); });
  Membro("GetDescTipoCultura", 1,
         [this](const Args& a) { return Variant(valor_->GetDescTipoCultura(a.Text(0))); });
  Membro("GetTipodeCulturaBD", 1,
         [this](const Args& a) { return Variant(valor_->GetTipodeCulturaBD(a.Text(0))); });
  Membro("GetEmpreendimento", 1,
         [this](const Args& a) { return Objeto(valor_->GetEmpreendimento(a.Text(0))); });
  Membro("GetProdutoVariedade", 5, [this](const Args& a) {
    return Linhas(valor_->GetProdutoVariedade(a.Text(0), a.Text(1), Opcional(a, 2), Opcional(a, 3),
                                              Opcional(a, 4)));
  });
  Interface(kInterface,
            {"GetFinalidadeByPrograma", "GetFinalidadeByCodigo", "GetFinalidades",
             "GetAtividadeByProgramaAndFinalidade", "GetAtividadeByFinalidade",
             "GetModalidadeByProgramaAndFinalidadeAndAtividade",
             "GetProgramaByFinalidadeAndAtividadeAndModalidade",
             "GetProgramaByFinalidadeAndAtividadeAndModalidadeBD",
             "GetModalidadeByFinalidadeAndAtividade", "GetModalidadeByFinalidadeAndAtividadeBD",
             "GetTipodeCultura", "GetDescTipoCultura", "GetTipodeCulturaBD", "GetEmpreendimento",
             "GetProdutoVariedade"});
}

DAOSPObjeto::DAOSPObjeto() : valor_(std::make_shared<DAOSP>()) {
  for (const NomeParte& nome : kPartes) {
    const ParteSistema parte = nome.parte;
    Membro(nome.dao, 2, [this, parte](const Args& a) {
      return Linhas(valor_->GetTipos(parte, Opcional(a, 0), Opcional(a, 1)));
    });
    Membro(std::string(nome.dao) + "BD", 2, [this, parte](const Args& a) {
      return Linhas(valor_->GetTiposBD(parte, Opcional(a, 0), Opcional(a, 1)));
    });
  }
  Membro("GetSistemaProducao", 2, [this](const Args& a) {
    return Objeto(valor_->GetSistemaProducao(a.Text(0), a.Text(1)));
  });
  Membro("GetSistemaProducaoBD", 2, [this](const Args& a) {
    return Objeto(valor_->GetSistemaProducaoBD(a.Text(0), a.Text(1)));
  });
  Interface(kInterface,
            {"GetTiposAgricultura", "GetTiposAgriculturaBD", "GetTiposIntegracaoConsorcio",
             "GetTiposIntegracaoConsorcioBD", "GetGraosSementes", "GetGraosSementesBD",
             "GetTiposIrrigacao", "GetTiposIrrigacaoBD", "GetTiposCultivo", "GetTiposCultivoBD",
             "GetFasesCiclosProducao", "GetFasesCiclosProducaoBD", "GetSistemaProducao",
             "GetSistemaProducaoBD"});
}

DAOUMObjeto::DAOUMObjeto() : valor_(std::make_shared<DAOUM>()) {
  Membro("GetUnidadeMedida", 1,
         [this](const Args& a) { return Objeto(valor_->GetUnidadeMedida(a.Text(0))); });
  Membro("GetDescricaoByEmpreendimento", 1,
         [this](const Args& a) { return Objeto(valor_->GetDescricaoByEmpreendimento(a.Text(0))); });
  Interface(kInterface, {"GetUnidadeMedida", "GetDescricaoByEmpreendimento"});
}

ControleEmprObjeto::ControleEmprObjeto()
    : valor_(platform::ado::RaiseAsComError([] { return std::make_shared<ControleEmpr>(); })) {
  PropertyGet("pstrServidor", [this] { return Variant(valor_->pstrServidor); });
  PropertyPut("pstrServidor", [this](const Variant& v) { valor_->pstrServidor = v.ToString(); });
  Membro("InformarPrograma", 1, [this](const Args& a) {
    valor_->InformarPrograma(a.Text(0));
    return Variant();
  });
  Membro("InformarEmpreendimento", 1, [this](const Args& a) {
    valor_->InformarEmpreendimento(a.Text(0));
    return Variant();
  });
  Membro("ObterEmpreendimento", 0,
         [this](const Args&) { return Objeto(valor_->ObterEmpreendimento()); });
  Membro("IsValido", 2,
         [this](const Args& a) { return Objeto(valor_->IsValido(a.Text(0), a.Text(1))); });
  Membro("TipodeCultura", 1,
         [this](const Args& a) { return Variant(valor_->TipodeCultura(a.Text(0))); });
  Membro("ObterAtividades", 3, [this](const Args& a) {
    return Objeto(valor_->ObterAtividades(Opcional(a, 0), Opcional(a, 1), Opcional(a, 2)));
  });
  Membro("ObterFinalidades", 1,
         [this](const Args& a) { return Objeto(valor_->ObterFinalidades(Opcional(a, 0))); });
  Membro("ObterModalidades", 4, [this](const Args& a) {
    return Objeto(
        valor_->ObterModalidades(Opcional(a, 0), Opcional(a, 1), Opcional(a, 2), Opcional(a, 3)));
  });
  using Nivelador = NivelPtr (ControleEmpr::*)(const std::string&) const;
  const std::array<std::pair<const char*, Nivelador>, 5> niveis = {{
      {"ObterProdutos", &ControleEmpr::ObterProdutos},
      {"ObterVariedades", &ControleEmpr::ObterVariedades},
      {"ObterCestaSafras", &ControleEmpr::ObterCestaSafras},
      {"ObterZoneamentos", &ControleEmpr::ObterZoneamentos},
      {"ObterConsorcios", &ControleEmpr::ObterConsorcios},
  }};
  for (const auto& [nome, obter] : niveis) {
    Membro(nome, 1, [this, obter = obter](const Args& a) {
      return Objeto(((*valor_).*obter)(Opcional(a, 0)));
    });
  }
  Membro("ObterFinalidade", 1,
         [this](const Args& a) { return Variant(valor_->ObterFinalidade(a.Text(0))); });
  Membro("ObterAtividade", 2,
         [this](const Args& a) { return Variant(valor_->ObterAtividade(a.Text(0), a.Text(1))); });
  Membro("ObterItensEmpreendimento", 2, [this](const Args& a) {
    return Objeto(valor_->ObterItensEmpreendimento(a.Text(0), Opcional(a, 1)));
  });
  Membro("IsValidoPrograma", 2,
         [this](const Args& a) { return Variant(valor_->IsValidoPrograma(a.Text(0), a.At(1))); });
  Interface(kInterface,
            {"pstrServidor", "InformarPrograma", "InformarEmpreendimento", "ObterEmpreendimento",
             "IsValido", "TipodeCultura", "ObterAtividades", "ObterFinalidades", "ObterModalidades",
             "ObterProdutos", "ObterVariedades", "ObterCestaSafras", "ObterZoneamentos",
             "ObterConsorcios", "ObterFinalidade", "ObterAtividade", "ObterItensEmpreendimento",
             "IsValidoPrograma"});
}

ControleSisProdObjeto::ControleSisProdObjeto() : valor_(std::make_shared<ControleSisProd>()) {
  Membro("ObterSistemaProducao", 0,
         [this](const Args&) { return Objeto(valor_->ObterSistemaProducao()); });
  for (const NomeParte& nome : kPartes) {
    const ParteSistema parte = nome.parte;
    Membro(nome.controle, 2, [this, parte](const Args& a) {
      return Linhas(valor_->ObterTipos(parte, Opcional(a, 0), Opcional(a, 1)));
    });
  }
  Membro("setSistemaProducao", 1, [this](const Args& a) {
    valor_->setSistemaProducao(a.IsMissing(0) ? nullptr : SistemaProducaoDe(a.At(0)));
    return Variant();
  });
  Interface(kInterface,
            {"ObterSistemaProducao", "ObterTiposAgricultura", "ObterTiposIntegracaoConsorcio",
             "ObterGraosSementes", "ObterTiposIrrigacao", "ObterTiposCultivo",
             "ObterFasesCiclosProducao", "setSistemaProducao"});
}

IntegracaoObjeto::IntegracaoObjeto() {
  PropertyGet("aintFin", [this] { return Variant(valor_.aintFin); });
  PropertyPut("aintFin", [this](const Variant& v) { valor_.aintFin = v.ToString(); });
  PropertyGet("aintAti", [this] { return Variant(valor_.aintAti); });
  PropertyPut("aintAti", [this](const Variant& v) { valor_.aintAti = v.ToString(); });
  PropertyGet("pbooFuncionario", [this] { return Variant(valor_.pbooFuncionario); });
  PropertyPut("pbooFuncionario", [this](const Variant& v) { valor_.pbooFuncionario = v.ToBool(); });
  PropertyGet("pstrServidor", [this] { return Variant(valor_.pstrServidor); });
  PropertyPut("pstrServidor", [this](const Variant& v) { valor_.pstrServidor = v.ToString(); });
  Membro("CarregarFormulario", 4, [this](const Args& a) {
    janelas_.CarregarFormulario(a.Text(0), Opcional(a, 1), Opcional(a, 2), Opcional(a, 3));
    return Variant();
  });
  Membro("Show", 0, [this](const Args&) {
    janelas_.Show();
    return Variant();
  });
  Membro("FixarCriterios", 2, [this](const Args& a) {
    valor_.FixarCriterios(a.Int(0), a.IntOr(1, -1));
    return Variant();
  });
  Membro("ObterEmpreendimento", 0,
         [this](const Args&) { return Objeto(valor_.ObterEmpreendimento()); });
  Membro("IsValido", 3, [this](const Args& a) {
    return Objeto(valor_.IsValido(a.Text(0), a.Text(1), Opcional(a, 2)));
  });
  Membro("IsValidoPrograma", 3, [this](const Args& a) {
    return Variant(valor_.IsValidoPrograma(a.Text(0), a.At(1), Opcional(a, 2)));
  });
  Membro("PesquisaArquivo", 0,
         [this](const Args&) { return Variant::Date(valor_.PesquisaArquivo()); });
  Membro("TipodeCultura", 1,
         [this](const Args& a) { return Variant(valor_.TipodeCultura(a.Text(0))); });
  Interface(kInterface, {"aintFin", "aintAti", "pbooFuncionario", "pstrServidor",
                         "CarregarFormulario", "FixarCriterios", "Show", "ObterEmpreendimento",
                         "IsValido", "IsValidoPrograma", "PesquisaArquivo", "TipodeCultura"});
}

}  // namespace qov::fillin
