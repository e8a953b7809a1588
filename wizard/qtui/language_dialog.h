#pragma once
// TSetLanguage: the small modal dialog in which the user picks the setup's language before the
// first wizard page. Built here, shown by the Qt side of the UI port.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace qov::wizard {

class TSetLanguage : public QDialog {
 public:
  // The languages in LangCombo, `selected` preselected; texts from the message table.
  TSetLanguage(const std::vector<std::string>& languages, int selected);

  QComboBox& LangCombo() { return *langCombo_; }

 private:
  QComboBox* langCombo_ = nullptr;
};

}  // namespace qov::wizard
