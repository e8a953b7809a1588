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

#include "platform/files/file_io.h"

namespace qov::fillin {

class ArquivoTexto {
 public:
  // A Windows path of the machine, or a host path.
  explicit ArquivoTexto(std::string_view caminho);

  bool AtEndOfStream() const { return proxima_ >= texto_.size() && fimDoArquivo_; }
  // The next line, UTF-8; raises ComError 62 (input past end of file) at the end.
  std::string ReadLine();

 private:
  // Reads and converts blocks until the text from proxima_ on holds a whole line or the file
  // has ended; the lines already read are dropped first.
  void CompletarLinha();

  // The file is read a block at a time as its lines are asked for: a file of many thousand lines
  // is never held whole, neither as bytes nor as text.
  platform::File arquivo_;
  std::string texto_;
  std::size_t proxima_ = 0;
  bool fimDoArquivo_ = false;
};

// The lines of ANSI text, as ArquivoTexto reads them.
std::vector<std::string> SepararLinhas(std::string_view texto);

}  // namespace qov::fillin
