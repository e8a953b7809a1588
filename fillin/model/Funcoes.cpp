#include "fillin/model/Funcoes.h"

#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

struct GrupoPrograma {
  const char* grupo;
  std::vector<std::string_view> programas;
};

// First row that holds the code wins.
const std::vector<GrupoPrograma>& GruposPrograma() {
  static const std::vector<GrupoPrograma> kGrupos = {
      {"0001", {"002"}},
      {"0100", {"925", "943"}},
      {"0110", {"186", "187", "414", "928", "929"}},
      {"0154", {"280"}},
      {"0157", {"466", "500", "502", "604", "605", "609"}},
      {"0200", {"089"}},
      {"0201", {"173", "223", "270", "336", "142"}},
      {"0783",
       {"946", "947", "948", "949", "950", "951", "952", "953", "954", "955", "956", "961"}},
      {"0784", {"957", "958", "959", "960"}},
  };
  return kGrupos;
}

constexpr const char* kGrupoNenhum = "999";

}  // namespace

std::vector<std::string> SplitCharacters(std::string_view text) {
  std::vector<std::string> characters;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size()) length = 1;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    characters.emplace_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

std::vector<std::string> SepararCampos(std::string_view line) {
  std::vector<std::string> campos(1);
  bool entreAspas = false;
  for (const char c : line) {
    if (c == '"') entreAspas = !entreAspas;
    if (c == ';' || (c == ',' && !entreAspas)) {
      campos.emplace_back();
      continue;
    }
    campos.back() += c;
  }
  return campos;
}

std::string CompletarEsquerda(std::string_view value, std::int32_t length, std::string_view fill) {
  const auto characters = static_cast<std::int64_t>(SplitCharacters(value).size());
  const std::int64_t missing = static_cast<std::int64_t>(length) - characters;
  if (missing < 0) throw platform::ComError(platform::kErrInvalidProcedureCall);
  if (missing == 0) return std::string(value);
  const auto fillCharacters = SplitCharacters(fill);
  if (fillCharacters.empty()) throw platform::ComError(platform::kErrInvalidProcedureCall);
  std::string result;
  for (std::int64_t i = 0; i < missing; ++i) result += fillCharacters.front();
  return result + std::string(value);
}

std::string ObterCodigoGrupoPrograma(std::string_view codigoPrograma) {
  for (const auto& row : GruposPrograma()) {
    for (const auto programa : row.programas) {
      if (programa == codigoPrograma) return row.grupo;
    }
  }
  return kGrupoNenhum;
}

}  // namespace qov::fillin
