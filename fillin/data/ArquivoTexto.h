#pragma once
// A text file opened for reading as ANSI (Windows-1252) text and read line by line, as the
// component reads App.config and the project file. A line ends at CR LF or LF; the end of line is
// not part of it, and a last line without one still counts. Failures raise ComError with the
// numbers a Basic client sees: 53 file not found, 76 path not found, 70 permission denied, 75 for
// any other failure to read.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qov::fillin {

class ArquivoTexto {
 public:
  // A Windows path of the machine, or a host path.
  explicit ArquivoTexto(std::string_view caminho);

  bool AtEndOfStream() const { return proxima_ >= texto_.size(); }
  // The next line, UTF-8; raises ComError 62 (input past end of file) at the end.
  std::string ReadLine();

 private:
  // The whole text, cut into lines as they are read: a file of many thousand lines is not held
  // twice.
  std::string texto_;
  std::size_t proxima_ = 0;
};

// The lines of ANSI text, as ArquivoTexto reads them.
std::vector<std::string> SepararLinhas(std::string_view texto);

}  // namespace qov::fillin
