#pragma once
// What the component's windows need from the process: a Qt application (a host that has none
// gets one, on the offscreen platform when there is no display), the message boxes shown as Qt
// message boxes, and the modal display of a form, which tests replace to drive the form.

#include <functional>

class QDialog;

namespace qov::fillin {

// Creates the application when the host has none; keeps it for the life of the process.
void GarantirAplicacao();
// True when nobody can see the windows (the offscreen platform).
bool SemTela();

// Shows messages as Qt message boxes, unless a sink is installed already (a test's).
void InstalarMensagensQt();

// Shows the dialog modally and returns its result (QDialog::Accepted or Rejected). Without a
// display nobody could answer, so the dialog is not shown and counts as closed by its close box.
int ExibirModal(QDialog& dialogo);
// Replaces the modal display (tests drive the dialog there); an empty function restores it.
void DefinirExibicaoModal(std::function<int(QDialog&)> exibir);
// The component's forms have no default button: Enter presses none of them.
void SemBotaoPadrao(QDialog& dialogo);

// Inside a catch block of a window's handler: shows the error that ended it as
// "<description> - <number>" with the critical icon (no error crosses Qt's event loop).
void MostrarErroDoTratador();

// Whether a modal window can be answered: a display, or a replaced modal display.
bool PodeExibirJanelas();

}  // namespace qov::fillin
