#pragma once
// A masked edit's mask as the form file writes it: "mask;save;blank". The mask part holds the
// places of the field: 0 a digit, 9 an optional digit, # an optional digit or sign, L and l a
// letter, A and a a letter or digit, C and c any character (capitals required, small letters
// optional), _ a blank literal, \x the literal x, the other characters literals; > < and <>
// switch the case of what follows, ! is taken and ignored. The save field "0" keeps the literals
// out of the stored text (any other value, or none, keeps them); the blank is the character
// shown in a free place (default "_").

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/controls/dialog_component.h"

class QLineEdit;

namespace qov::wizard {

struct TEditMask {
  QString QtMask;          // the same mask as Qt's line edit takes it, blank included; "" for none
  std::vector<bool> Free;  // each place of the field: true where the user types
  bool SaveLiterals = true;
  QChar Blank = u'_';

  bool Empty() const { return Free.empty(); }
  // The last place the user types into; -1 when the mask has none.
  int LastFree() const;
};

TEditMask ParseEditMask(std::string_view editMask);

// The text a masked edit stores from what it shows (one character a place): the typed
// characters with a space for each blank, the literals only when the mask saves them, without
// trailing spaces; empty when nothing was typed. Without a mask, the text shown.
std::string MaskedEditText(const TEditMask& mask, const QString& shown);

// The mask of a masked edit (none for another edit).
TEditMask MaskOf(const TDialogComponent& component);
// The text an edit holds as its component keeps it.
std::string EditText(const TDialogComponent& component, const QLineEdit& edit);
// Shows a stored text in an edit. A masked edit takes it place by place: a literal of the text
// that stands where the mask has it is passed over, a space leaves a place blank (Qt's own
// setText would close such a gap).
void ShowEditText(const TDialogComponent& component, QLineEdit& edit, const std::string& text);

}  // namespace qov::wizard
