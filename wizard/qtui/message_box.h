#pragma once
// The message box of a Win32 style (buttons, icon and default button as the style bits say),
// answering with the Win32 result numbers. The buttons stand in the system's order from left to
// right, whatever the desktop's own order, with its captions and accelerators: a button's
// letter alone (or with Alt) presses it. Escape and the close box answer as the system's boxes
// do: with Cancel where the box has one, with OK on an OK box; a Yes-No or an Abort-Retry-Ignore
// box has no such answer and waits for a button.

#include <QMessageBox>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAbstractButton;

namespace qov::wizard {

// The width a box needs for its caption to show whole in its title bar: the caption in the bold
// font of a title bar, and room for the bar's icon and close box.
int CaptionWidth(const QString& caption, const QFont& font);

// Whether Escape and the close box answer a box of the style.
bool MessageBoxHasCloseAnswer(std::uint32_t style);
// The buttons of a box of the style from left to right: result number and caption ("&" before
// the accelerator).
std::vector<std::pair<int, std::string>> MessageBoxButtons(std::uint32_t style);

class TStyledMessageBox : public QMessageBox {
 public:
  TStyledMessageBox(QWidget* owner, std::string_view caption, std::string_view text,
                    std::uint32_t style);
  // Shows the box modally; the result number of the button that ended it.
  int Run();
  // The button that answers with the result number (null when the box has none).
  QAbstractButton* ButtonFor(int result) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int ResultOf(const QAbstractButton* button) const;

  std::uint32_t style_;
  std::vector<std::pair<QAbstractButton*, int>> buttons_;  // left to right, with their results
};

}  // namespace qov::wizard
