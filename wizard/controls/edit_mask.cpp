/*
 * Turns a masked edit's form-file mask into Qt's line-edit mask plus a map of which places the
 * user types into, and uses that map both ways. MaskedEditText and EditText rebuild the stored
 * text from what the edit shows, and ShowEditText writes a stored text back place by place. MaskOf
 * gives an empty mask for any class not inheriting TMaskEdit, so those edits use plain text and
 * setText.
 */
#include "wizard/controls/edit_mask.h"

#include <QLineEdit>

namespace qov::wizard {

namespace {

// Characters that Qt's mask reads as places or switches (or keeps for itself).
const QString kQtSpecial = QStringLiteral("AaNnXx90DdHhBb#<>!\\[]{};");

// The form's 0 is a required digit and 9 an optional one, Qt's the other way round, hence the
// swap. A null QChar means the character is no place, and the caller keeps it as a literal.
QChar QtPlaceOf(QChar c) {
  switch (c.unicode()) {
    case u'0':
      return u'9';
    case u'9':
      return u'0';
    case u'#':
      return u'#';
    case u'L':
      return u'A';
    case u'l':
      return u'a';
    case u'A':
      return u'N';
    case u'a':
      return u'n';
    case u'C':
      return u'X';
    case u'c':
      return u'x';
    default:
      return QChar();
  }
}

}  // namespace

// Scans from the end; an empty mask or one of literals only gives -1.
int TEditMask::LastFree() const {
  for (int i = static_cast<int>(Free.size()) - 1; i >= 0; --i) {
    if (Free[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

TEditMask ParseEditMask(std::string_view editMask) {
  TEditMask mask;
  const QString text = QString::fromUtf8(editMask.data(), static_cast<qsizetype>(editMask.size()));
  QString places;
  qsizetype i = 0;
  // Escapes a character Qt would read as a place or switch, and records a place the user cannot
  // type into.
  const auto literal = [&](QChar c) {
    if (kQtSpecial.contains(c)) places += u'\\';
    places += c;
    mask.Free.push_back(false);
  };
  // An unescaped ';' ends the mask part; an escaped one reaches literal() through the backslash
  // branch.
  for (; i < text.size() && text[i] != u';'; ++i) {
    const QChar c = text[i];
    if (c == u'\\') {
      // A backslash at the very end is dropped.
      if (i + 1 < text.size()) literal(text[++i]);
    } else if (c == u'<' && i + 1 < text.size() && text[i + 1] == u'>') {
      places += u'!';
      ++i;
    } else if (c == u'>' || c == u'<') {
      places += c;
    } else if (c == u'!') {
      // Where the blanks gather when the field is left: no place of its own.
    } else if (c == u'_') {
      literal(u' ');
    } else if (const QChar place = QtPlaceOf(c); !place.isNull()) {
      places += place;
      mask.Free.push_back(true);
    } else {
      literal(c);
    }
  }
  // "000;0;*" gives QtMask "999;*", three free places, SaveLiterals false and Blank '*'. An empty
  // save field, as in "00;;_", leaves SaveLiterals true.
  if (i < text.size()) {  // the save field
    ++i;
    if (i < text.size() && text[i] != u';') mask.SaveLiterals = text[i] != u'0';
    const qsizetype blank = text.indexOf(u';', i);
    if (blank >= 0 && blank + 1 < text.size()) mask.Blank = text[blank + 1];
  }
  if (!mask.Empty()) mask.QtMask = places + u';' + mask.Blank;
  return mask;
}

std::string MaskedEditText(const TEditMask& mask, const QString& shown) {
  if (mask.Empty()) return shown.toStdString();
  QString text;
  bool typed = false;
  // Shown and Free are walked in step, so characters past the last place are ignored. With "00/00"
  // and shown "1_/__": '1', a space, '/', two spaces, chopped to "1 /".
  for (qsizetype i = 0; i < shown.size() && i < static_cast<qsizetype>(mask.Free.size()); ++i) {
    const QChar c = shown[i];
    if (!mask.Free[static_cast<std::size_t>(i)]) {
      if (mask.SaveLiterals) text += c;
    } else if (c == mask.Blank || c == u' ') {
      text += u' ';
    } else {
      text += c;
      typed = true;
    }
  }
  // Only blanks typed gives "", even when literals would be saved.
  if (!typed) return {};
  while (text.endsWith(u' ')) text.chop(1);
  return text.toStdString();
}

TEditMask MaskOf(const TDialogComponent& component) {
  if (!component.Class().InheritsFrom("TMaskEdit")) return {};
  return ParseEditMask(component.TextValue("EditMask"));
}

std::string EditText(const TDialogComponent& component, const QLineEdit& edit) {
  const TEditMask mask = MaskOf(component);
  return mask.Empty() ? edit.text().toStdString() : MaskedEditText(mask, edit.displayText());
}

void ShowEditText(const TDialogComponent& component, QLineEdit& edit, const std::string& text) {
  const TEditMask mask = MaskOf(component);
  const QString value = QString::fromStdString(text);
  // Clearing a masked edit leaves displayText as the bare template to walk.
  edit.setText(mask.Empty() ? value : QString());
  if (mask.Empty()) return;
  const QString empty = edit.displayText();  // the literals and the blanks
  qsizetype next = 0;
  // A literal place consumes the next character only when it matches. So "12/34" and "1234", one
  // saved with literals and one without, both land as 1,2,3,4 in "00/00".
  for (qsizetype place = 0; place < empty.size() && next < value.size(); ++place) {
    if (!mask.Free[static_cast<std::size_t>(place)]) {
      if (value[next] == empty[place]) ++next;
      continue;
    }
    const QChar c = value[next++];
    if (c == u' ') continue;
    edit.setCursorPosition(static_cast<int>(place));
    edit.insert(QString(c));
  }
  edit.setCursorPosition(0);
}

}  // namespace qov::wizard
