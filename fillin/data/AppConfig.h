#pragma once
// App.config beside the component and the decision between the two data sources. App.config is
// ANSI text read line by line: empty (no character at all) for an online installation, which
// reads the database; otherwise line 1 is the project CSV file and line 2 the folder of the other
// CSV files with their Schema.ini.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fillin/data/ArquivoTexto.h"

namespace qov::fillin {

inline constexpr const char* kNomeAppConfig = "App.config";

// The component's own folder (a Windows path): where App.config and the settings file are. By
// default the folder of the loaded file that holds this code; the component's library sets it
// when it is loaded, tests set their own.
std::string PastaComponente();
void DefinirPastaComponente(std::string pastaWindows);
// PastaComponente() + "\" + name.
std::string CaminhoNaPastaComponente(std::string_view nome);

// What the decision found out, and what it concludes.
struct SituacaoAppConfig {
  bool existe = false;
  bool vazio = false;         // exists and has no character at all
  std::string primeiraLinha;  // when it has one
};

enum class FonteDados {
  BancoDados,      // set the database-mode flag
  ArquivoProjeto,  // read the project tree from the file on line 1
  Nenhuma,         // App.config missing: nothing is read, the flag is left alone
};

FonteDados DecidirFonte(const SituacaoAppConfig& appConfig, std::string_view servidor);

// The whole decision, made when the project data is loaded: reads App.config, sets the
// database-mode flag of this thread when the decision says so, and returns the opened project
// file in file mode. A missing App.config or project file (error 53) ends it quietly with
// nothing; any other error shows "<description> - <number>" with the critical icon, and also
// returns nothing.
std::unique_ptr<ArquivoTexto> AbrirArquivoEmpreendimento();

}  // namespace qov::fillin
