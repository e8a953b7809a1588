// qovformdemo FOLDER PROJECT PICTURE: opens the project form of the component installed in FOLDER
// (a path of the emulated machine, e.g. "C:\Program Files (x86)\Quillmere"), reading the data its
// App.config names there, with the project PROJECT chosen, and saves a picture of it as PICTURE
// (PNG). The form is shown on the offscreen platform when there is no display; nobody answers it,
// so it closes right after the picture. The component's messages go to standard output.
// Exit codes: 0 the picture was saved, 1 bad command line, 2 the form was not shown or not saved.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <cstdio>
#include <string>

#include "fillin/data/AppConfig.h"
#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "fillin/forms/IntegracaoJanelas.h"
#include "fillin/forms/Janelas.h"
#include "tools/help_switch.h"

constexpr const char* kUsage =
    "usage: qovformdemo FOLDER PROJECT PICTURE\n"
    "Opens the project form of the component installed in FOLDER (a path of the emulated\n"
    "machine) with the project PROJECT chosen, and saves a picture of it as PICTURE (PNG).\n";

int main(int argc, char** argv) {
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  using namespace qov::fillin;
  GarantirAplicacao();
  DefinirPastaComponente(argv[1]);
  DefinirExibicaoMensagens([](const Mensagem& mensagem) {
    std::printf("message: %s\n", mensagem.texto.c_str());
    return false;  // a question is answered No
  });
  const QString picture = QString::fromLocal8Bit(argv[3]);
  bool saved = false;
  DefinirExibicaoModal([&](QDialog& janela) {
    janela.show();
    QApplication::processEvents();
    if (!saved) saved = janela.grab().toImage().save(picture, "PNG");
    janela.hide();
    return static_cast<int>(QDialog::Rejected);
  });
  try {
    IntegracaoJanelas janelas;
    janelas.CarregarFormulario("", argv[2], "", "");
    janelas.Show();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qovformdemo: %s\n", error.what());
    return 2;
  }
  if (!saved) {
    std::fprintf(stderr, "qovformdemo: the project form was not shown\n");
    return 2;
  }
  std::printf("project form: %s\n", argv[3]);
  return 0;
}
