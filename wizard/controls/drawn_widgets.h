#pragma once
// The widgets the form view draws itself, where Qt has no widget that looks like the system's
// (a shape, a bevel, the form's glass, a folder list's rows, the PNG buttons, a track bar's
// clicks), and the colours they share with the view.

#include <QColor>
#include <QIcon>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string_view>

#include "wizard/controls/dialog_component.h"

class QListWidget;
class QStyle;
class QStyledItemDelegate;

namespace qov::wizard {

QColor ToQColor(std::int32_t color);
// A component's colour property, stored or its class's default; false when it names no colour.
bool ColorOf(const TDialogComponent& c, std::string_view property, QColor& color);

// The form's top-level window.
std::unique_ptr<QWidget> CreateFormWindow(const TDialogComponent& form);
QWidget* CreateShape(const TDialogComponent& component, QWidget* parent);
QWidget* CreateBevel(const TDialogComponent& component, QWidget* parent);
// The PNG buttons; null for another class.
QWidget* CreatePngButton(const TFormModel& model, const TDialogComponent& component,
                         QWidget* parent);
// The style the track bars share (owned by the application).
QStyle* TrackBarStyle();

// A folder list's rows: the delegate that indents them, and their icons and depths.
QStyledItemDelegate* CreateFolderLevelDelegate(QObject* parent);
void DecorateFolderList(QListWidget& list, const TDialogComponent& component);
QIcon DriveIcon(const QStyle& style, char letter);

}  // namespace qov::wizard
