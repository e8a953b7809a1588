#include "fillin/data/ArquivoTexto.h"

#include "platform/com/com_error.h"
#include "platform/core/win_error.h"
#include "platform/files/file_io.h"
#include "platform/text/text.h"

namespace qov::fillin {
namespace {

constexpr std::int32_t kErrPathNotFound = 76;
constexpr std::int32_t kErrPathFileAccess = 75;
constexpr std::int32_t kErrInputPastEnd = 62;

[[noreturn]] void RaiseFileError(platform::WinError error) {
  switch (error) {
    case platform::kErrorFileNotFound:
      throw platform::ComError(platform::kErrFileNotFound, "Quillmere", "File not found");
    case platform::kErrorPathNotFound:
      throw platform::ComError(kErrPathNotFound, "Quillmere", "Path not found");
    case platform::kErrorAccessDenied:
    case platform::kErrorSharingViolation:
    case platform::kErrorLockViolation:
      throw platform::ComError(platform::kErrPermissionDenied, "Quillmere", "Permission denied");
    default:
      throw platform::ComError(kErrPathFileAccess, "Quillmere", "Path/File access error");
  }
}

// The line that starts at `inicio` (below the text's size); `inicio` moves past its end.
std::string_view ProximaLinha(std::string_view texto, std::size_t& inicio) {
  const std::size_t fim = texto.find('\n', inicio);
  if (fim == std::string_view::npos) {
    const std::string_view ultima = texto.substr(inicio);
    inicio = texto.size();
    return ultima;
  }
  std::string_view linha = texto.substr(inicio, fim - inicio);
  if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
  inicio = fim + 1;
  return linha;
}

}  // namespace

std::vector<std::string> SepararLinhas(std::string_view texto) {
  std::vector<std::string> linhas;
  for (std::size_t inicio = 0; inicio < texto.size();) {
    linhas.emplace_back(ProximaLinha(texto, inicio));
  }
  return linhas;
}

ArquivoTexto::ArquivoTexto(std::string_view caminho) {
  if (const platform::WinError error = platform::File::Open(
          caminho, platform::FileAccess::Read, platform::FileDisposition::OpenExisting, arquivo_);
      error != platform::kErrorSuccess) {
    RaiseFileError(error);
  }
  CompletarLinha();
}

void ArquivoTexto::CompletarLinha() {
  constexpr std::size_t kBloco = std::size_t{1} << 16;
  std::string bloco(kBloco, '\0');
  while (!fimDoArquivo_ && texto_.find('\n', proxima_) == std::string::npos) {
    texto_.erase(0, proxima_);
    proxima_ = 0;
    std::size_t lidos = 0;
    if (const platform::WinError error = arquivo_.Read(bloco.data(), bloco.size(), lidos);
        error != platform::kErrorSuccess) {
      RaiseFileError(error);
    }
    if (lidos == 0) {
      fimDoArquivo_ = true;
      arquivo_.Close();
      break;
    }
    // The code page has one byte a character: a block always ends between two characters.
    texto_ += platform::AnsiToUtf8(std::string_view(bloco.data(), lidos));
  }
}

std::string ArquivoTexto::ReadLine() {
  if (AtEndOfStream()) {
    throw platform::ComError(kErrInputPastEnd, "Quillmere", "Input past end of file");
  }
  std::string linha(ProximaLinha(texto_, proxima_));
  CompletarLinha();
  return linha;
}

}  // namespace qov::fillin
