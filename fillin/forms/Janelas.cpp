#include "fillin/forms/Janelas.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "fillin/data/Mensagens.h"

namespace qov::fillin {
namespace {

std::function<int(QDialog&)>& Exibicao() {
  static std::function<int(QDialog&)> exibir;
  return exibir;
}

bool HaTela() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

bool MostrarNoQt(const Mensagem& mensagem) {
  if (SemTela()) {
    // Nobody can answer: the message goes to the error stream and a question gets "No".
    std::fprintf(stderr, "%s: %s\n", mensagem.titulo.c_str(), mensagem.texto.c_str());
    return !mensagem.simNao;
  }
  QMessageBox caixa;
  caixa.setWindowTitle(QString::fromStdString(mensagem.titulo));
  caixa.setText(QString::fromStdString(mensagem.texto));
  caixa.setIcon(mensagem.icone == IconeMensagem::Critico      ? QMessageBox::Critical
                : mensagem.icone == IconeMensagem::Informacao ? QMessageBox::Information
                                                              : QMessageBox::NoIcon);
  caixa.setStandardButtons(mensagem.simNao ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  const int resposta = caixa.exec();
  return resposta == QMessageBox::Yes || resposta == QMessageBox::Ok;
}

}  // namespace

void GarantirAplicacao() {
  if (QApplication::instance()) return;
  if (!HaTela() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char nome[] = "Quillmere";
  static char* argv[] = {nome, nullptr};
  // Never destroyed: the host may still hold windows when it ends.
  new QApplication(argc, argv);
}

bool SemTela() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void InstalarMensagensQt() {
  if (!HaExibicaoMensagens()) DefinirExibicaoMensagens(MostrarNoQt);
}

int ExibirModal(QDialog& dialogo) {
  if (Exibicao()) return Exibicao()(dialogo);
  if (SemTela()) {
    std::fprintf(stderr, "Quillmere: %s cannot be shown without a display\n",
                 dialogo.windowTitle().toStdString().c_str());
    return QDialog::Rejected;
  }
  return dialogo.exec();
}

void DefinirExibicaoModal(std::function<int(QDialog&)> exibir) { Exibicao() = std::move(exibir); }

bool PodeExibirJanelas() { return Exibicao() || !SemTela(); }

}  // namespace qov::fillin
