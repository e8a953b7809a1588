#pragma once
// The folder browser of the machine (the Browse buttons' question): a tree of the emulated
// machine's drives and folders, opening at the machine's root view unless a folder is given.
// What it offers and answers are Windows paths; the run's own support folder is never offered,
// by whatever drive it could be reached.

#include <QDialog>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qov::wizard {

// The folders inside a folder of the machine (a Windows path, "C:\" for a drive's root) that the
// browser offers, full paths in name order (case ignored): every folder but the one whose host
// path is `hidden` or lies inside it.
std::vector<std::string> BrowsableFolders(std::string_view folder,
                                          const std::filesystem::path& hidden);

class TFolderBrowser : public QDialog {
 public:
  // `hidden`: the host path of the folder never offered (empty for none).
  TFolderBrowser(QWidget* owner, std::string_view title, std::string_view initialFolder,
                 std::filesystem::path hidden);

  // The chosen folder's Windows path ("C:\" for a drive's root), "" while the root view is
  // chosen.
  std::string Folder() const;
  QTreeWidget& Tree() { return *tree_; }

 private:
  void Fill(QTreeWidgetItem* item);
  void OpenAt(std::string_view folder);

  std::filesystem::path hidden_;
  QLabel* title_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace qov::wizard
