#pragma once
// The automation objects of the component's data-access classes and controllers: DAOEMP, DAOPM,
// DAOSP, DAOUM, ControleEmpr, ControleSisProd and the host's entry class Integracao (its members
// that need no window). A host that creates a data class or a controller gets an instance of its
// own; Integracao works on the controller singletons of its thread.

#include <memory>

#include "fillin/com/ObjetosModelo.h"
#include "fillin/control/ControleEmpr.h"
#include "fillin/control/ControleSisProd.h"
#include "fillin/control/Integracao.h"
#include "fillin/forms/IntegracaoJanelas.h"

namespace qov::fillin {

class DAOEMPObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{F5C9675B-BE7C-46F8-91E7-87E348384D42}", "_DAOEMP", "{4c140073-9008-47fb-bd0f-fa15dd2090da}",
      "1.0"};

  DAOEMPObjeto();

 private:
  std::shared_ptr<DAOEMP> valor_;
};

class DAOPMObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{40B44C1C-84F8-4D71-AA82-2EE0188A4807}", "_DAOPM", "{4c140073-9008-47fb-bd0f-fa15dd2090da}",
      "1.0"};

  DAOPMObjeto();

 private:
  std::shared_ptr<DAOPM> valor_;
};

class DAOSPObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{C58CF9FD-D606-4E9F-822F-92F883168AD1}", "_DAOSP", "{4c140073-9008-47fb-bd0f-fa15dd2090da}",
      "1.0"};

  DAOSPObjeto();

 private:
  std::shared_ptr<DAOSP> valor_;
};

class DAOUMObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{4A000729-858D-49EF-9037-E75AE2E78E31}", "_DAOUM", "{4c140073-9008-47fb-bd0f-fa15dd2090da}",
      "1.0"};

  DAOUMObjeto();

 private:
  std::shared_ptr<DAOUM> valor_;
};

class ControleEmprObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{787703BD-9C0F-40B7-BFB0-3CD18BF52CEC}", "_ControleEmpr",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  ControleEmprObjeto();

 private:
  std::shared_ptr<ControleEmpr> valor_;
};

class ControleSisProdObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{67A70914-D5CF-4F2B-8BD2-6ED7E178B18C}", "_ControleSisProd",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  ControleSisProdObjeto();

 private:
  std::shared_ptr<ControleSisProd> valor_;
};

class IntegracaoObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{8d915f39-5fb4-482f-b438-761be6ac1477}", "_Integracao",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  IntegracaoObjeto();

 private:
  IntegracaoJanelas janelas_;
  Integracao& valor_ = janelas_.Base();
};

}  // namespace qov::fillin
