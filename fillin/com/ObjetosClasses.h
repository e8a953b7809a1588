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

namespace qov::fillin {

class DAOEMPObjeto : public ObjetoComponente {
 public:
  DAOEMPObjeto();

 private:
  std::shared_ptr<DAOEMP> valor_;
};

class DAOPMObjeto : public ObjetoComponente {
 public:
  DAOPMObjeto();

 private:
  std::shared_ptr<DAOPM> valor_;
};

class DAOSPObjeto : public ObjetoComponente {
 public:
  DAOSPObjeto();

 private:
  std::shared_ptr<DAOSP> valor_;
};

class DAOUMObjeto : public ObjetoComponente {
 public:
  DAOUMObjeto();

 private:
  std::shared_ptr<DAOUM> valor_;
};

class ControleEmprObjeto : public ObjetoComponente {
 public:
  ControleEmprObjeto();

 private:
  std::shared_ptr<ControleEmpr> valor_;
};

class ControleSisProdObjeto : public ObjetoComponente {
 public:
  ControleSisProdObjeto();

 private:
  std::shared_ptr<ControleSisProd> valor_;
};

class IntegracaoObjeto : public ObjetoComponente {
 public:
  IntegracaoObjeto();

 private:
  Integracao valor_;
};

}  // namespace qov::fillin
