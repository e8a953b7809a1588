#pragma once
// The Qt side of a loaded form: one widget a visual component, built from the model and kept in
// step with it. User input goes back into the model, which fires the components' events.

#include <QImage>
#include <QPixmap>
#include <functional>
#include <map>
#include <memory>

#include "wizard/controls/dialog_component.h"

class QWidget;

namespace qov::wizard {

// Runs code that a Qt signal, event or timer started. No exception may cross into Qt's event
// loop: the first one is kept (later ones while it waits are dropped) and RethrowKeptError,
// called where the program pumps events, raises it on the program's side.
void RunGuarded(const std::function<void()>& code);
void RethrowKeptError();
bool HasKeptError();

// Decodes picture data (PNG, JPEG, BMP, as Qt reads them). Throws EFormReadError naming the
// component and property when the bytes are no picture.
QImage DecodePicture(const TDialogComponent& component, std::string_view property);

// The host form's image list of the feature trees and their menu, 32 x 16 each: 0 not installed,
// 1 installed, 2 and 3 unavailable (the feature, the feature with its sub-features), 4 and 5
// installed on the local drive (likewise). A null pixmap for any other index.
QPixmap FeatureImage(int index);
// What the mouse was over when a tree view last fired OnMouseUp ("htOnIcon" over a node's
// image), and the key that fired its OnKeyUp (a Windows virtual-key code); kept with the tree.
inline constexpr std::string_view kHitTestProperty = "HitTest";
inline constexpr std::string_view kLastKeyProperty = "LastKey";
inline constexpr std::int64_t kVkApps = 0x5D;
// How many characters an edit had selected when it last fired OnKeyUp. A masked edit counts
// its one selected place until a character typed into its last free place (or, without a mask,
// up to its MaxLength) fills it: 0 only after such a key.
inline constexpr std::string_view kSelLengthProperty = "SelLength";

class TFormView {
 public:
  // Needs a QApplication. Throws EFormReadError for a picture that cannot be decoded.
  explicit TFormView(TFormModel& model);
  ~TFormView();
  TFormView(const TFormView&) = delete;
  TFormView& operator=(const TFormView&) = delete;

  // The top-level window of the form; hidden until shown.
  QWidget& Window() { return *window_; }
  // The widget of a component, or null for a non-visual one.
  QWidget* WidgetOf(const TDialogComponent& component) const;
  // Unless a control of the window has the focus, gives it to the first control in tab order
  // that can take it (enabled and shown).
  void FocusFirstControl();

 private:
  void Create(TDialogComponent& component);
  void ApplyAll(TDialogComponent& component);
  void Apply(TDialogComponent& component, std::string_view property);
  void Connect(TDialogComponent& component, QWidget* widget);
  void ConnectDialogKeys();
  void AlignChildren(TDialogComponent* parent);
  void ApplyTabOrder();
  // The radio buttons on `parent` are one tab stop: the checked one, else the first.
  void ApplyRadioTabStops(const TDialogComponent* parent);
  void AdjustLabelBounds(TDialogComponent& component, const QWidget& label);

  TFormModel& model_;
  std::unique_ptr<QWidget> window_;
  std::map<const TDialogComponent*, QWidget*> widgets_;
  bool syncing_ = false;
  bool loading_ = true;  // the widgets are being built from the form file's values
  // The glow margin each glowing label last added to its bounds.
  std::map<const TDialogComponent*, int> glowMargins_;
};

}  // namespace qov::wizard
