#pragma once
// Text form files, as the form designer saves them ("object Name: TClass" ... "end"), read into
// the object tree that the binary form writer takes. An error names the file, line and column.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "wizard/forms/form_file.h"

namespace qov::tools {

// A text form that does not follow the syntax. what() is "file:line:column: message".
class EFormTextError : public std::runtime_error {
 public:
  EFormTextError(std::string file, int line, int column, std::string message);

  const std::string& File() const { return file_; }
  int Line() const { return line_; }      // 1-based
  int Column() const { return column_; }  // 1-based, in characters
  const std::string& Message() const { return message_; }

 private:
  std::string file_;
  int line_;
  int column_;
  std::string message_;
};

// Judges a property as it is read: `object` is the object it belongs to (its class and name
// known, its properties so far), `root` tells the form itself. Returns why the property is
// refused, or "" when it is sound.
using TFormPropertyCheck = std::function<std::string(const wizard::TFormObject& object, bool root,
                                                     const wizard::TFormProperty& property)>;

// Judges an object once its header ("object Name: TClass") is read, before its properties.
// Returns why it is refused, or "" when it is sound.
using TFormObjectCheck = std::function<std::string(const wizard::TFormObject& object, bool root)>;

// Reads the text of a form. The text is UTF-8 (a byte-order mark is skipped); text that is not
// valid UTF-8 is read as ANSI. `fileName` only names the file in errors. A property that `check`
// (when given) refuses fails at its line, an object that `objectCheck` refuses at its header's.
// Throws EFormTextError.
wizard::TFormObject ParseFormText(std::string_view text, std::string_view fileName,
                                  const TFormPropertyCheck& check = {},
                                  const TFormObjectCheck& objectCheck = {});

// The binary form file (resource header and stream) of a text form. Throws EFormTextError.
std::string ConvertFormText(std::string_view text, std::string_view fileName);

}  // namespace qov::tools
