#pragma once
// The message box of a Win32 style (buttons, icon and default button as the style bits say),
// answering with the Win32 result numbers. Escape and the close box answer as the system's
// boxes do: with Cancel where the box has one, with OK on an OK box; a Yes-No or an
// Abort-Retry-Ignore box has no such answer and waits for a button.

#include <QMessageBox>
#include <cstdint>
#include <string_view>

namespace qov::wizard {

// Whether Escape and the close box answer a box of the style.
bool MessageBoxHasCloseAnswer(std::uint32_t style);

class TStyledMessageBox : public QMessageBox {
 public:
  TStyledMessageBox(QWidget* owner, std::string_view caption, std::string_view text,
                    std::uint32_t style);
  // Shows the box modally; the result number of the button that ended it.
  int Run();
  // The result number of a standard button of the box (0 for another one).
  int ResultOf(QMessageBox::StandardButton button) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::uint32_t style_;
};

}  // namespace qov::wizard
