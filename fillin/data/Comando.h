#pragma once
// Running the catalogue's statements and reading their rows. A statement runs through an ADO
// Command of this library on the connection object it is given, with its values bound as
// parameters; the rows come back as a static recordset of this library, copied field by field
// when the connection belongs to another library.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fillin/data/Conexoes.h"
#include "fillin/data/Consultas.h"
#include "platform/ado/recordset.h"

namespace qov::fillin {

using RecordsetPtr = std::shared_ptr<platform::ado::Recordset>;

// Runs the statement. A null connection (one that could not be opened) raises ADO's 3709, as
// opening a recordset on no connection does; the provider's errors are raised as ComError.
RecordsetPtr AbrirConsulta(const ConexaoAdo& conexao, const Consulta& consulta);

// The connection of the current mode: a new database connection in database mode, the shared
// file connection otherwise.
ConexaoAdo ConexaoDoModo();

// A field of the current row as text: ADO's 3021 without a current row, ComError 94 for NULL.
std::string Texto(const platform::ado::Recordset& recordset, std::string_view campo);
// The same, with NULL as nothing.
std::optional<std::string> TextoOuNulo(const platform::ado::Recordset& recordset,
                                       std::string_view campo);

// RTrim: the text without its trailing blanks.
std::string SemBrancosFinais(std::string texto);

// A date as the drivers give it ("yyyy-mm-dd[ hh:nn:ss]", or "dd/mm/yyyy") as an OLE date of
// that day; nothing for text that is no date.
std::optional<double> LerData(std::string_view texto);
// Today, without the time of day, as an OLE date.
double Hoje();
// An OLE date written "dd/mm/yyyy".
std::string DataCurta(double data);
// An OLE date in the machine's short date format (the user's regional settings).
std::string DataCurtaDoSistema(double data);

}  // namespace qov::fillin
