#include "wizard/qtui/folder_browser.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/text/text.h"

namespace qov::wizard {

namespace {

constexpr int kPathRole = Qt::UserRole;

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string WithBackslash(std::string_view folder) {
  std::string text(folder);
  if (!text.empty() && text.back() != '\\') text += '\\';
  return text;
}

std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// Whether the host path is `hidden` or lies inside it.
bool IsHidden(const std::filesystem::path& host, const std::filesystem::path& hidden) {
  if (hidden.empty()) return false;
  const std::filesystem::path path = Canonical(host);
  auto h = hidden.begin();
  auto p = path.begin();
  for (; h != hidden.end() && !h->empty(); ++h, ++p) {
    if (p == path.end() || *p != *h) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> BrowsableFolders(std::string_view folder,
                                          const std::filesystem::path& hidden) {
  const std::filesystem::path hiddenPath = hidden.empty() ? hidden : Canonical(hidden);
  std::vector<platform::DirEntry> entries;
  platform::FindFiles(WithBackslash(folder) + "*", entries);
  std::vector<std::string> folders;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.IsDirectory()) continue;
    const std::string path = WithBackslash(folder) + entry.name;
    std::filesystem::path host;
    if (platform::ToHostPath(path, host) != platform::kErrorSuccess) continue;
    if (IsHidden(host, hiddenPath)) continue;
    folders.push_back(path);
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return platform::LatinUpper(a) < platform::LatinUpper(b);
  });
  return folders;
}

TFolderBrowser::TFolderBrowser(QWidget* owner, std::string_view title,
                               std::string_view initialFolder, std::filesystem::path hidden)
    : QDialog(owner), hidden_(std::move(hidden)) {
  setWindowTitle("Browse For Folder");
  // The page's font, not the desktop's.
  if (owner != nullptr) setFont(owner->font());
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(Q(title), this);
  title_->setWordWrap(true);
  title_->setVisible(!title.empty());
  layout->addWidget(title_);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  layout->addWidget(tree_);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  ok_->setDefault(true);
  resize(320, 360);

  const QStyle* look = style();
  auto* machine = new QTreeWidgetItem(tree_, {"Computer"});
  machine->setIcon(0, look->standardIcon(QStyle::SP_ComputerIcon));
  for (const platform::DriveMapping& drive : platform::ListDrives()) {
    const std::string root = std::string(1, drive.letter) + ":\\";
    auto* item = new QTreeWidgetItem(machine, {Q(root)});
    item->setData(0, kPathRole, Q(root));
    item->setIcon(0, look->standardIcon(QStyle::SP_DriveHDIcon));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  machine->setExpanded(true);
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this] { ok_->setEnabled(!Folder().empty()); });
  tree_->setCurrentItem(machine);
  ok_->setEnabled(false);
  if (!initialFolder.empty()) OpenAt(initialFolder);
  tree_->setFocus();
}

void TFolderBrowser::Fill(QTreeWidgetItem* item) {
  const QString path = item->data(0, kPathRole).toString();
  if (path.isEmpty() || item->data(0, kPathRole + 1).toBool()) return;
  item->setData(0, kPathRole + 1, true);
  const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
  for (const std::string& folder : BrowsableFolders(path.toStdString(), hidden_)) {
    const std::size_t slash = folder.rfind('\\');
    auto* child = new QTreeWidgetItem(item, {Q(folder.substr(slash + 1))});
    child->setData(0, kPathRole, Q(folder));
    child->setIcon(0, icon);
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  if (item->childCount() == 0) {
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }
}

void TFolderBrowser::OpenAt(std::string_view folder) {
  std::string normalized;
  if (platform::NormalizeWindowsPath(folder, normalized) != platform::kErrorSuccess) return;
  QTreeWidgetItem* at = tree_->topLevelItem(0);
  const QString wanted = Q(WithBackslash(normalized)).toUpper();
  for (bool deeper = true; deeper;) {
    deeper = false;
    at->setExpanded(true);
    Fill(at);
    for (int i = 0; i < at->childCount(); ++i) {
      QTreeWidgetItem* child = at->child(i);
      const QString path = Q(WithBackslash(child->data(0, kPathRole).toString().toStdString()));
      if (wanted.startsWith(path.toUpper())) {
        at = child;
        deeper = true;
        break;
      }
    }
  }
  tree_->setCurrentItem(at);
}

std::string TFolderBrowser::Folder() const {
  const QTreeWidgetItem* item = tree_->currentItem();
  return item != nullptr ? item->data(0, kPathRole).toString().toStdString() : std::string();
}

}  // namespace qov::wizard
