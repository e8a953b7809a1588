#pragma once
// The start-up windows: TSetupInit, the preparing window with its logo, wait message and a
// progress bar that advances once per preloaded page, and TSetupSplash, the borderless window
// that shows "setup.bmp" from the program's folder when there is one.

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <memory>
#include <string>

namespace qov::wizard {

// Where the two windows go: the splash centred; the preparing window below and right of it,
// pulled back onto the screen; without a splash, the preparing window centred.
struct TStartupPlacement {
  int SplashLeft = 0, SplashTop = 0;
  int InitLeft = 0, InitTop = 0;
};
TStartupPlacement PlaceStartupWindows(bool splash, int splashWidth, int splashHeight, int initWidth,
                                      int initHeight, int screenWidth, int screenHeight);

// Writes the built-in logo into the file (created or replaced); false when it cannot be written.
bool WriteLogoResource(const std::string& hostPath);

class TSetupInit : public QWidget {
 public:
  TSetupInit();
  void LoadLogo(const std::string& hostPath);
  QProgressBar& ProgressBar() { return *progressBar_; }

 private:
  QLabel* logo_ = nullptr;
  QLabel* message_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};

class TSetupSplash : public QLabel {
 public:
  TSetupSplash() : QLabel(nullptr, Qt::FramelessWindowHint | Qt::SplashScreen) {}
};

}  // namespace qov::wizard
