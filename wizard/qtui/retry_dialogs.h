#pragma once
// The web-media retry dialogs: TqovProxy ("Retry Download?", with the proxy fields) and
// TqovExtract ("Retry Extraction?", download afresh or extract again; it chooses a fresh
// download by itself after a minute). Built here, shown modally by the Qt side of the UI port.

#include <QDialog>

class QLineEdit;
class QRadioButton;
class QTimer;

namespace qov::wizard {

class TqovProxy : public QDialog {
 public:
  // The four fields start with the values of the last try; texts from the message table, and
  // under them what failed (each address and why).
  TqovProxy(const QString& server, const QString& port, const QString& user,
            const QString& password, const QString& failure, QWidget* owner = nullptr);
  QLineEdit& Server() { return *server_; }
  QLineEdit& Port() { return *port_; }
  QLineEdit& User() { return *user_; }
  QLineEdit& Password() { return *password_; }

 private:
  QLineEdit* server_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
};

class TqovExtract : public QDialog {
 public:
  explicit TqovExtract(QWidget* owner = nullptr);
  // Checked: a fresh download; else the existing data are extracted again.
  QRadioButton& Download() { return *download_; }
  QRadioButton& Extract() { return *extract_; }
  // Runs only while the dialog is shown.
  QTimer& Timer() { return *timer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRadioButton* download_ = nullptr;
  QRadioButton* extract_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace qov::wizard
