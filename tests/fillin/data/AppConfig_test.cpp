#include "fillin/data/AppConfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fillin/data/Singletons.h"
#include "platform/com/com_error.h"
#include "tests/fillin/data/data_test_support.h"

namespace qov::fillin {
namespace {

using testing::ComponentFolder;
using testing::MessageRecorder;
using testing::OnFreshThread;

TEST(AppConfig, SepararLinhasTakesLinesWholeAndDecodesAnsi) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"  C:\\Dados\\Empreendimento.csv  \r\nC:\\Dados\r\n",
       {"  C:\\Dados\\Empreendimento.csv  ", "C:\\Dados"}},
      {"a\r\n\r\nb\r", {"a", "", "b\r"}},  // a last line without its LF keeps its CR
      // The reader takes the file in blocks of 64 KiB: a CR LF across two blocks, a line longer
      // than two blocks.
      {std::string(65535, 'x') + "\r\nb", {std::string(65535, 'x'), "b"}},
      {std::string(150000, 'y') + "\nz", {std::string(150000, 'y'), "z"}},
  };
  ComponentFolder folder;
  for (const auto& test : cases) {
    EXPECT_EQ(SepararLinhas(test.bytes), test.lines);
    // The file reader gives the same lines, one at a time.
    qov::testing::WriteFile(folder.Path() / "linhas.txt", test.bytes);
    ArquivoTexto arquivo((folder.Path() / "linhas.txt").string());
    std::vector<std::string> lidas;
    while (!arquivo.AtEndOfStream()) lidas.push_back(arquivo.ReadLine());
    EXPECT_EQ(lidas, test.lines) << test.bytes;
    EXPECT_THROW(arquivo.ReadLine(), platform::ComError);
  }
  qov::testing::WriteFile(folder.Path() / "acento.txt", "Sert\xE3o\r\n");
  ArquivoTexto arquivo((folder.Path() / "acento.txt").string());
  EXPECT_EQ(arquivo.ReadLine(), "Sert\xC3\xA3o");
  EXPECT_TRUE(arquivo.AtEndOfStream());
}

TEST(AppConfig, OpeningAMissingFileRaisesFileOrPathNotFound) {
  ComponentFolder folder;
  const auto numberOf = [](const std::string& path) {
    try {
      ArquivoTexto arquivo(path);
    } catch (const platform::ComError& error) {
      return error.Number();
    }
    return 0;
  };
  EXPECT_EQ(numberOf((folder.Path() / "nada.csv").string()), platform::kErrFileNotFound);
  EXPECT_EQ(numberOf((folder.Path() / "nada" / "nada.csv").string()), 76);
}

// An App.config that is a pipe raises a file error at once instead of waiting for, or reading
// without end, what another process writes to it.
TEST(AppConfig, APipeIsRefusedAtOnce) {
  ComponentFolder folder;
  const std::filesystem::path pipe = folder.Path() / "App.config";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Its other end opened after a while, and filled without end, so that a reader that waits
  // ends at last, with no line.
  std::jthread writer([&](std::stop_token stop) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    for (int i = 0; fd >= 0 && i < 200 && !stop.stop_requested(); ++i) {
      [[maybe_unused]] const ssize_t n = ::write(fd, "xxxxxxxx", 8);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) ::close(fd);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(ArquivoTexto arquivo(pipe.string()), platform::ComError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  writer.request_stop();
}

TEST(AppConfig, DecidirFonte) {
  struct Case {
    SituacaoAppConfig appConfig;
    const char* servidor;
    FonteDados fonte;
  };
  const Case cases[] = {
      {{false, false, ""}, "", FonteDados::Nenhuma},
      {{false, false, ""}, "SRV", FonteDados::Nenhuma},
      {{true, true, ""}, "", FonteDados::BancoDados},
      {{true, false, "C:\\p.csv"}, "SRV", FonteDados::BancoDados},
      {{true, false, "C:\\p.csv"}, "", FonteDados::ArquivoProjeto},
      {{true, false, ""}, "", FonteDados::ArquivoProjeto},  // a lone line break is not empty
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DecidirFonte(test.appConfig, test.servidor), test.fonte);
  }
}

// The whole decision, on the files it reads.
TEST(AppConfig, AbrirArquivoEmpreendimentoChoosesTheSourceFromTheFiles) {
  ComponentFolder folder;
  const std::string projectFile = (folder.Path() / "Empreendimento.csv").string();
  qov::testing::WriteFile(projectFile, "CABECALHO\r\n21010001001011,x\r\n");
  struct Case {
    const char* name;
    std::optional<std::string> appConfig;  // nullopt: no App.config
    std::string servidor;
    bool bancoDados;
    bool stream;
    const char* message = nullptr;
  };
  const Case cases[] = {
      {"missing App.config, even with a server", std::nullopt, "SRV", false, false},
      {"empty App.config", std::string(), "", true, false},
      {"one line naming the project file", projectFile + "\r\n", "", false, true},
      {"two lines", projectFile + "\r\nC:\\Dados\\\r\n", "", false, true},
      {"project file given but a server too", projectFile + "\r\n", "SRV", true, false},
      {"line 1 names a missing file", projectFile + ".old\r\n", "", false, false},
      {"only a line break: the empty path", std::string("\r\n"), "", false, false,
       "Path not found - 76"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(folder.Path() / "App.config");
    if (test.appConfig) folder.WriteAppConfig(*test.appConfig);
    MessageRecorder messages;
    OnFreshThread([&] {
      setServidor(test.servidor);
      const auto stream = AbrirArquivoEmpreendimento();
      EXPECT_EQ(EstadoComponente().bancoDados, test.bancoDados);
      ASSERT_EQ(stream != nullptr, test.stream);
      if (stream) {
        EXPECT_EQ(stream->ReadLine(), "CABECALHO");
      }
    });
    if (test.message) {
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_EQ(messages.shown[0].texto, test.message);
    } else {
      EXPECT_TRUE(messages.shown.empty());
    }
  }
}

TEST(AppConfig, DatabaseModeOnceChosenStaysChosen) {
  ComponentFolder folder;
  const std::string projectFile = (folder.Path() / "Empreendimento.csv").string();
  qov::testing::WriteFile(projectFile, "CABECALHO\r\n");
  folder.WriteAppConfig(projectFile + "\r\n");
  OnFreshThread([&] {
    setServidor("SRV");
    EXPECT_EQ(AbrirArquivoEmpreendimento(), nullptr);
    setServidor("");
    // The file is offered again, but the flag is not set back: the data come from the database.
    EXPECT_NE(AbrirArquivoEmpreendimento(), nullptr);
    EXPECT_TRUE(EstadoComponente().bancoDados);
  });
  OnFreshThread([&] { EXPECT_FALSE(EstadoComponente().bancoDados); });
}

TEST(AppConfig, AnotherErrorShowsItsDescriptionAndNumber) {
  ComponentFolder folder;
  const std::string projectFile = (folder.Path() / "Empreendimento.csv").string();
  qov::testing::WriteFile(projectFile, "CABECALHO\r\n");
  folder.WriteAppConfig(projectFile + "\r\n");
  setenv("QOV_FAULTS", (platform::ToWindowsPath(projectFile) + "=access_denied").c_str(), 1);
  MessageRecorder messages;
  OnFreshThread([&] { EXPECT_EQ(AbrirArquivoEmpreendimento(), nullptr); });
  unsetenv("QOV_FAULTS");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].texto, "Permission denied - 70");
  EXPECT_EQ(messages.shown[0].icone, IconeMensagem::Critico);
  EXPECT_EQ(messages.shown[0].titulo, "Quillmere");
}

}  // namespace
}  // namespace qov::fillin
