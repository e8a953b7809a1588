// The COM library Quillmere: the fill-in component's twelve creatable classes.

#include "fillin/com/ObjetosClasses.h"
#include "fillin/com/ObjetosModelo.h"
#include "platform/com/server/com_server.h"

namespace {

using qov::platform::ComClass;
using qov::platform::Construct;
namespace f = qov::fillin;

constexpr ComClass kClasses[] = {
    {"Quillmere.Criterio", "{6dc13433-c451-4e34-b702-9e20959bf73e}", "Criterio",
     &Construct<f::CriterioObjeto>, "Apartment", &f::CriterioObjeto::kInterface},
    {"Quillmere.ItemEmpr", "{8896bb92-36cc-4417-9a19-f42e4ed0666f}", "ItemEmpr",
     &Construct<f::ItemEmprObjeto>, "Apartment", &f::ItemEmprObjeto::kInterface},
    {"Quillmere.UnidadeMedida", "{f43dfece-55d9-4174-91bb-4fb1f87f197f}", "UnidadeMedida",
     &Construct<f::UnidadeMedidaObjeto>, "Apartment", &f::UnidadeMedidaObjeto::kInterface},
    {"Quillmere.SistemaProducao", "{64111c27-28b9-492d-ba41-b62768550dd6}", "SistemaProducao",
     &Construct<f::SistemaProducaoObjeto>, "Apartment", &f::SistemaProducaoObjeto::kInterface},
    {"Quillmere.Empreendimento", "{7c3af9b2-4211-46c4-826e-50ff2a6f2b42}", "Empreendimento",
     &Construct<f::EmpreendimentoObjeto>, "Apartment", &f::EmpreendimentoObjeto::kInterface},
    {"Quillmere.DAOEMP", "{A5479DD5-1E24-446E-B168-AB5BBB95720D}", "DAOEMP",
     &Construct<f::DAOEMPObjeto>, "Apartment", &f::DAOEMPObjeto::kInterface},
    {"Quillmere.DAOPM", "{7FEFB33D-4E86-4212-8CF0-782D7DEABEB0}", "DAOPM",
     &Construct<f::DAOPMObjeto>, "Apartment", &f::DAOPMObjeto::kInterface},
    {"Quillmere.DAOSP", "{87B96111-C9EB-453E-9226-310C6126E4B5}", "DAOSP",
     &Construct<f::DAOSPObjeto>, "Apartment", &f::DAOSPObjeto::kInterface},
    {"Quillmere.DAOUM", "{FE25BEF8-0FE8-4486-884D-98FD68662607}", "DAOUM",
     &Construct<f::DAOUMObjeto>, "Apartment", &f::DAOUMObjeto::kInterface},
    {"Quillmere.ControleEmpr", "{72B55292-6CB0-4845-AFA0-A15A3E2027D2}", "ControleEmpr",
     &Construct<f::ControleEmprObjeto>, "Apartment", &f::ControleEmprObjeto::kInterface},
    {"Quillmere.ControleSisProd", "{378DD24E-C62F-49BA-9A22-3272BD25ED40}", "ControleSisProd",
     &Construct<f::ControleSisProdObjeto>, "Apartment", &f::ControleSisProdObjeto::kInterface},
    {"Quillmere.Integracao", "{d3370126-3e8f-4401-ae8e-993a19f934a5}", "Integracao",
     &Construct<f::IntegracaoObjeto>, "Apartment", &f::IntegracaoObjeto::kInterface},
};

}  // namespace

QOV_COM_SERVER(kClasses)
