#include "fillin/data/Comando.h"

#include <ctime>

#include "fillin/data/Singletons.h"
#include "platform/ado/ado_automation.h"
#include "platform/com/com_error.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/short_date.h"

namespace qov::fillin {
namespace {

namespace ado = platform::ado;
using platform::Variant;

// The parameter type a value is declared with.
std::int32_t TipoParametro(const Variant& valor) {
  switch (valor.Type()) {
    case platform::VarType::I2:
    case platform::VarType::I4:
    case platform::VarType::I8:
      return ado::adBigInt;
    case platform::VarType::R8:
      return ado::adDouble;
    default:
      return ado::adVarWChar;
  }
}

// A field value read through a recordset object, in the text form of this library's recordsets.
ado::FieldValue TextoDoValor(const Variant& valor) {
  if (valor.IsNull() || valor.IsEmpty()) return std::nullopt;
  if (valor.Type() == platform::VarType::Bool) return std::string(valor.RawBool() ? "1" : "0");
  return valor.ToString();
}

// The rows of a recordset object of another library, copied into a recordset of this one.
RecordsetPtr CopiarRecordset(platform::Dispatch& origem) {
  auto copia = std::make_shared<ado::Recordset>();
  if (origem.Get("State").ToI4() != ado::adStateOpen) return copia;
  const auto campos = origem.Get("Fields").ToObject();
  const std::int32_t quantos = campos->Get("Count").ToI4();
  for (std::int32_t i = 0; i < quantos; ++i) {
    const auto campo = campos->Call("Item", {Variant(i)}).ToObject();
    copia->AppendField(campo->Get("Name").ToString(),
                       static_cast<ado::DataType>(campo->Get("Type").ToI4()),
                       campo->Get("DefinedSize").ToI4());
  }
  copia->OpenDisconnected();
  // Names may repeat (a join's "*"): each value goes to its own position.
  bool linhas = false;
  while (!origem.Get("EOF").ToBool()) {
    copia->AddNew();
    for (std::int32_t i = 0; i < quantos; ++i) {
      copia->SetValue(static_cast<std::size_t>(i),
                      TextoDoValor(origem.Call("Collect", {Variant(i)})));
    }
    origem.Call("MoveNext");
    linhas = true;
  }
  if (linhas) copia->MoveFirst();
  return copia;
}

}  // namespace

RecordsetPtr AbrirConsulta(const ConexaoAdo& conexao, const Consulta& consulta) {
  return ado::RaiseAsComError([&]() -> RecordsetPtr {
    if (!conexao) {
      throw platform::ComError(ado::kAdoErrInvalidConnection, "ADODB.Recordset",
                               "The connection cannot be used to perform this operation. It is "
                               "either closed or invalid in this context.");
    }
    auto comando = std::make_shared<ado::CommandObject>();
    comando->PutRef("ActiveConnection", Variant(conexao));
    comando->Put("CommandText", Variant(consulta.sql));
    const auto parametros = comando->Get("Parameters").ToObject();
    for (const Variant& valor : consulta.parametros) {
      parametros->Call(
          "Append", {comando->Call("CreateParameter",
                                   {Variant(""), Variant(TipoParametro(valor)),
                                    Variant(ado::adParamInput), Variant(std::int32_t{0}), valor})});
    }
    const auto resultado = comando->Call("Execute").ToObject();
    if (const auto proprio = std::dynamic_pointer_cast<ado::RecordsetObject>(resultado)) {
      return proprio->Shared();
    }
    return CopiarRecordset(*resultado);
  });
}

ConexaoAdo ConexaoDoModo() {
  return EstadoComponente().bancoDados ? getConexaoBanco() : getConexaoArquivo();
}

std::optional<std::string> TextoOuNulo(const ado::Recordset& recordset, std::string_view campo) {
  return ado::RaiseAsComError([&] { return recordset.Value(campo); });
}

std::string Texto(const ado::Recordset& recordset, std::string_view campo) {
  auto valor = TextoOuNulo(recordset, campo);
  if (!valor) throw platform::ComError(platform::kErrInvalidUseOfNull);
  return *valor;
}

std::string SemBrancosFinais(std::string texto) {
  while (!texto.empty() && texto.back() == ' ') texto.pop_back();
  return texto;
}

std::optional<double> LerData(std::string_view texto) {
  int ano = 0, mes = 0, dia = 0;
  const auto numero = [&](std::size_t at, std::size_t len, int& out) {
    if (at + len > texto.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (texto[i] < '0' || texto[i] > '9') return false;
      out = out * 10 + (texto[i] - '0');
    }
    return true;
  };
  const bool iso = texto.size() >= 10 && texto[4] == '-' && texto[7] == '-' && numero(0, 4, ano) &&
                   numero(5, 2, mes) && numero(8, 2, dia);
  const bool brasileira = !iso && texto.size() >= 10 && texto[2] == '/' && texto[5] == '/' &&
                          numero(0, 2, dia) && numero(3, 2, mes) && numero(6, 4, ano);
  if (!iso && !brasileira) return std::nullopt;
  if (mes < 1 || mes > 12 || dia < 1 || dia > 31) return std::nullopt;
  return platform::MakeOleDate(ano, mes, dia);
}

double Hoje() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  return platform::MakeOleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string DataCurta(double data) {
  const platform::DateParts partes = platform::SplitOleDate(data);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d", partes.day, partes.month, partes.year);
  return texto;
}

std::string DataCurtaDoSistema(double data) {
  const platform::DateParts partes = platform::SplitOleDate(data);
  return platform::FormatDatePattern(platform::ShortDatePattern(platform::MachineRegistry()),
                                     partes.year, partes.month, partes.day);
}

}  // namespace qov::fillin
