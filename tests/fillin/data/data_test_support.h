#pragma once
// What the fill-in data tests share: a component folder of their own, a message recorder, and a
// run on a fresh host thread (the component's state exists once per thread).

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fillin/data/AppConfig.h"
#include "fillin/data/Mensagens.h"
#include "platform/files/path_mapper.h"
#include "tests/support/temp_prefix.h"

namespace qov::fillin::testing {

class MessageRecorder {
 public:
  MessageRecorder() {
    DefinirExibicaoMensagens([this](const Mensagem& mensagem) {
      shown.push_back(mensagem);
      return mensagem.simNao ? respostaSim : true;
    });
  }
  ~MessageRecorder() { DefinirExibicaoMensagens(nullptr); }
  std::vector<Mensagem> shown;
  bool respostaSim = false;  // the answer to every Yes/No question
};

class ComponentFolder {
 public:
  ComponentFolder() { DefinirPastaComponente(platform::ToWindowsPath(dir_.Path())); }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  void WriteAppConfig(const std::string& bytes) const {
    qov::testing::WriteFile(dir_.Path() / "App.config", bytes);
  }

 private:
  qov::testing::TempDir dir_;
};

// Runs `body` on a new thread, which starts with the component's state as loading leaves it.
template <class Body>
void OnFreshThread(Body&& body) {
  std::thread thread(std::forward<Body>(body));
  thread.join();
}

}  // namespace qov::fillin::testing
