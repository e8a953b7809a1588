#include "fillin/forms/Janelas.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "fillin/data/Mensagens.h"
#include "platform/ado/ado_types.h"
#include "platform/com/com_error.h"
#include "platform/core/display_probe.h"

namespace qov::fillin {
namespace {

std::function<int(QDialog&)>& Exibicao() {
  static std::function<int(QDialog&)> exibir;
  return exibir;
}

// A display that is named but cannot be opened counts as none: Qt would abort the host on it.
bool HaTela() { return platform::DisplayCanBeOpened(); }

// Qt's own diagnostics (a missing runtime folder, font substitutions) are not the host's output:
// only its critical and fatal messages get through, as in the setup engine's windows.
void DiagnosticosDoQt(QtMsgType tipo, const QMessageLogContext&, const QString& mensagem) {
  if (tipo == QtCriticalMsg || tipo == QtFatalMsg) {
    std::fprintf(stderr, "qt: %s\n", mensagem.toLocal8Bit().constData());
  }
}

// The platform goes in as an argument, so the host's environment stays as it was.
void CriarAplicacao(bool haTela) {
  static char nome[] = "Quillmere";
  static char opcao[] = "-platform";
  static char semTela[] = "offscreen";
  static char* argv[] = {nome, opcao, semTela, nullptr};
  static int argc = !haTela && !std::getenv("QT_QPA_PLATFORM") ? 3 : 1;
  qInstallMessageHandler(DiagnosticosDoQt);
  // Never destroyed: the host may still hold windows when it ends.
  static QApplication* const aplicacao = new QApplication(argc, argv);
  (void)aplicacao;
}

bool MostrarNoQt(const Mensagem& mensagem) {
  // No display and no window yet: a message alone starts no window side. The probe's answer is
  // the one the application is made with: a second probe may answer otherwise.
  if (!QCoreApplication::instance() && HaTela()) CriarAplicacao(true);
  // A box belongs to the thread of the windows; another thread's message goes to the stream.
  if (!QCoreApplication::instance() || SemTela() ||
      QThread::currentThread() != QCoreApplication::instance()->thread()) {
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

// With a display a message is a box wherever a call meets it (a host's check, a form loaded
// for it), not only once a form was shown.
const bool kMensagensNaTela = (DefinirExibicaoPadraoMensagens(MostrarNoQt), true);

}  // namespace

void GarantirAplicacao() {
  if (!QApplication::instance()) CriarAplicacao(HaTela());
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

void SemBotaoPadrao(QDialog& dialogo) {
  for (auto* botao : dialogo.findChildren<QPushButton*>()) {
    botao->setAutoDefault(false);
    botao->setDefault(false);
  }
}

void MostrarErroDoTratador() {
  try {
    throw;
  } catch (const platform::ComError& erro) {
    MostrarMensagem(erro.Description() + " - " + std::to_string(erro.Number()),
                    IconeMensagem::Critico);
  } catch (const platform::ado::AdoError& erro) {
    MostrarMensagem(erro.Description() + " - " + std::to_string(erro.Number()),
                    IconeMensagem::Critico);
  } catch (const std::exception& erro) {
    MostrarMensagem(std::string(erro.what()) + " - 0", IconeMensagem::Critico);
  }
}

bool PodeExibirJanelas() { return Exibicao() || !SemTela(); }

}  // namespace qov::fillin
