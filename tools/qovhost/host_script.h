#pragma once
// The script of qovhost, the outside host application of the COM libraries. One statement a
// line:
//
//   o = new Configuration.AppSettings      create an object by ProgID
//   ok = o.Inicializar("secret", "/x.ini") call a method (or read a property) and keep the result
//   o.carregarDadosConexao("S736MSSQL")    call and drop the result
//   user = o.Usuario                       read a property
//   o.Senha = "x"                          write a property (an object value is put by reference)
//   x = "text"                             keep a value
//   print user                             write a value on its own line
//
// Values are quoted texts ("" inside for a quote), numbers, true, false, nothing or an earlier
// name; an empty place in an argument list leaves that optional argument out. Names and keywords
// ignore case. Blank lines and lines starting with ' or # are skipped. An automation error
// writes "line <n>: error <number>: <description>" and the script goes on; a ProgID that cannot
// be created adds that it must be registered first.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace qov::tools {

struct Operand {
  enum class Kind { Value, Name, Missing };
  Kind kind = Kind::Value;
  platform::Variant value;
  std::string name;  // lower case
};

struct Statement {
  enum class Kind { Create, Call, Put, Assign, Print };
  Kind kind = Kind::Print;
  int line = 0;
  std::string target;  // the name a Create, Call or Assign sets (lower case; empty: none)
  std::string object;  // the object's name of a Call or Put (lower case)
  std::string member;  // as written
  std::string progId;
  std::vector<Operand> args;  // Call: its arguments; Put, Assign, Print: the one value
};

struct ParseError {
  int line = 0;
  std::string message;
};

// Reads the whole script; every line that does not parse is reported (none runs then).
bool ParseHostScript(std::string_view text, std::vector<Statement>& statements,
                     std::vector<ParseError>& errors);

using ObjectCreator = std::function<std::shared_ptr<platform::Dispatch>(std::string_view progId)>;

// Runs the statements, writing printed values and error lines to `out`; returns how many failed.
int RunHostScript(const std::vector<Statement>& statements, std::ostream& out,
                  const ObjectCreator& create);

// How `print` writes a value: texts and numbers as converted to text, True/False, "Null",
// "Nothing", "Object", "Error <number>"; Empty as an empty line.
std::string DisplayText(const platform::Variant& value);

}  // namespace qov::tools
