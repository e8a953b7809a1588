/*
 * Reads RTF into a QTextDocument in one pass over the source. Read pushes a TGroupState at '{' and
 * restores it at '}', so formats and the destination revert with each group. ControlWord splits
 * each backslash token into a control symbol or a word with an optional number and hands it on to
 * Symbol or Word. Text gathers in three buffers: \'xx bytes in the code page, plain UTF-8 source
 * characters, and decoded UTF-16. These are moved in arrival order into pendingText_, which Flush
 * writes in the formats in force. Every format change flushes first, and the font and colour
 * tables fill fonts_ and colors_, which \f and \cf then index.
 */
#include "wizard/controls/rtf_reader.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace qov::wizard {

namespace {

constexpr unsigned kDefaultCodePage = 1252;
// Twips divided by 15 give pixels: \li720 is 48 pixels.
constexpr double kTwipsPerPixel = 15.0;  // 1440 a logical inch of 96 pixels

// Where the text of a group goes.
enum class TDestination { Text, FontTable, ColorTable, Skip };

// What a group carries and gives back when it closes.
struct TGroupState {
  TDestination Destination = TDestination::Text;
  bool Bold = false, Italic = false, Underline = false, Strike = false;
  int HalfPoints = 0;  // 0: the document's own size
  int Font = -1;       // -1: the document's own font
  int Color = 0;       // 0: the automatic colour
  int SkipAfterUnicode = 1;
  Qt::Alignment Alignment = Qt::AlignLeft;
  // All in twips, as the words give them.
  int LeftIndent = 0, RightIndent = 0, FirstIndent = 0, SpaceBefore = 0, SpaceAfter = 0;
};

// Destinations whose text is never shown.
bool IsSkippedDestination(std::string_view word) {
  // Consulted only for a word that directly follows '{'.
  static constexpr std::string_view kSkipped[] = {
      "stylesheet", "info",    "pict",     "object",  "header",    "headerl",  "headerr",
      "headerf",    "footer",  "footerl",  "footerr", "footerf",   "footnote", "fldinst",
      "listtable",  "listoverridetable",   "rsidtbl", "xmlnstbl",  "themedata",
      "colorschememapping",    "latentstyles",        "datastore", "filetbl",  "revtbl",
      "generator",  "pgdsctbl", "nonshppict", "bkmkstart", "bkmkend"};
  for (const std::string_view skipped : kSkipped) {
    if (word == skipped) return true;
  }
  return false;
}

class TRtfReader {
 public:
  TRtfReader(std::string_view rtf, QTextDocument& document)
      : rtf_(rtf), document_(document), cursor_(&document) {}

  void Read() {
    document_.clear();
    cursor_ = QTextCursor(&document_);
    // Lets \* and the skipped destinations act only at the start of a group.
    bool groupOpened = false;  // the last token opened a group: \* may follow
    while (at_ < rtf_.size()) {
      const char c = rtf_[at_];
      if (c == '{') {
        Flush();
        stack_.push_back(state_);
        ++at_;
        groupOpened = true;
        continue;
      }
      if (c == '}') {
        Flush();
        // The last font entry still counts when its ';' is missing.
        if (state_.Destination == TDestination::FontTable && !fontName_.empty()) EndFontName();
        // A '}' without a matching '{' only flushes.
        if (!stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
        skipChars_ = 0;
        ++at_;
        groupOpened = false;
        continue;
      }
      if (c == '\\') {
        ControlWord(groupOpened);
      } else if (c == '\r' || c == '\n') {
        ++at_;  // line ends of the source are no text
      } else {
        Character(c);
        ++at_;
      }
      groupOpened = false;
    }
    Flush();
  }

 private:
  // One control word or control symbol at at_.
  void ControlWord(bool groupOpened) {
    ++at_;
    if (at_ >= rtf_.size()) return;
    const char c = rtf_[at_];
    // A non-letter after the backslash is a control symbol and is consumed with it.
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++at_;
      Symbol(c, groupOpened);
      return;
    }
    const std::size_t start = at_;
    while (at_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[at_]))) ++at_;
    const std::string_view word = rtf_.substr(start, at_ - start);
    std::optional<int> parameter;
    const std::size_t numberStart = at_;
    if (at_ < rtf_.size() && rtf_[at_] == '-') ++at_;
    while (at_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[at_]))) ++at_;
    // A '-' counts only when digits follow. Otherwise at_ goes back, so in "\b-x" the '-' stays
    // text.
    if (at_ > numberStart && std::isdigit(static_cast<unsigned char>(rtf_[at_ - 1]))) {
      long value = 0;
      try {
        // A digit run too long for long throws and reads as 0; the result is then kept within
        // -65536 and 2097152.
        value = std::stol(std::string(rtf_.substr(numberStart, at_ - numberStart)));
      } catch (const std::exception&) {
        value = 0;
      }
      parameter = static_cast<int>(std::clamp<long>(value, -65536, 65536 * 32));
    } else {
      at_ = numberStart;
    }
    // Only one space is the word's own; a further space is text.
    if (at_ < rtf_.size() && rtf_[at_] == ' ') ++at_;  // the word's delimiter
    Word(word, parameter, groupOpened);
  }

  void Symbol(char c, bool groupOpened) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Character(c);
        break;
      case '\'': {
        if (at_ + 2 > rtf_.size()) return;
        const std::string hex(rtf_.substr(at_, 2));
        at_ += 2;
        // Both characters are consumed even when they are not hex digits.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
          return;
        }
        if (SkipOne()) return;
        const char byte = static_cast<char>(std::stoi(hex, nullptr, 16));
        if (state_.Destination == TDestination::Text) {
          // Moving the UTF-8 buffer first keeps plain characters ahead of the bytes that follow
          // them.
          MoveUtf8();
          pendingBytes_ += byte;
        } else if (state_.Destination == TDestination::FontTable) {
          fontName_ += byte;
        }
        break;
      }
      case '~':
        Unit(0x00A0);
        break;
      case '_':
        Unit(0x2011);
        break;
      case '-':
        break;  // an optional hyphen: shown only where a line breaks
      case '*':
        // An ignorable destination: its group is skipped.
        if (groupOpened) state_.Destination = TDestination::Skip;
        break;
      // A backslash before a line end of the source ends a paragraph.
      case '\r':
      case '\n':
        Paragraph();
        break;
      case '\t':
        Unit('\t');
        break;
      default:
        break;
    }
  }

  void Word(std::string_view word, std::optional<int> parameter, bool groupOpened) {
    // A word without a number reads as 1, so \b turns bold on and \b0 turns it off.
    const int value = parameter.value_or(1);
    const bool on = !parameter || *parameter != 0;
    // Inside a skipped group only \bin still acts, so its bytes are not read as RTF.
    if (state_.Destination == TDestination::Skip) {
      if (word == "bin") at_ = std::min(rtf_.size(), at_ + static_cast<std::size_t>(value));
      return;
    }
    if (groupOpened && IsSkippedDestination(word)) {
      state_.Destination = TDestination::Skip;
      return;
    }
    if (word == "fonttbl") {
      state_.Destination = TDestination::FontTable;
    } else if (word == "colortbl") {
      state_.Destination = TDestination::ColorTable;
      // A new colour table replaces the old one.
      colors_.clear();
      red_ = green_ = blue_ = 0;
    } else if (word == "ansicpg") {
      codePage_ = static_cast<unsigned>(std::max(0, value));
    } else if (word == "f") {
      // Inside the font table \f numbers the entry whose name follows.
      if (state_.Destination == TDestination::FontTable) {
        fontNumber_ = value;
        fontName_.clear();
      } else {
        Change([&] { state_.Font = value; });
      }
    } else if (word == "red" || word == "green" || word == "blue") {
      (word == "red" ? red_ : word == "green" ? green_ : blue_) = value;
    } else if (word == "par" || word == "sect" || word == "page" || word == "row") {
      Paragraph();
    } else if (word == "line") {
      Unit(QChar::LineSeparator);
    } else if (word == "tab" || word == "cell") {
      Unit('\t');
    } else if (word == "b") {
      Change([&] { state_.Bold = on; });
    } else if (word == "i") {
      Change([&] { state_.Italic = on; });
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulth" ||
               word == "ulw" || word == "uldash") {
      Change([&] { state_.Underline = on; });
    } else if (word == "ulnone") {
      Change([&] { state_.Underline = false; });
    } else if (word == "strike") {
      Change([&] { state_.Strike = on; });
    } else if (word == "fs") {
      // \fs24 is 12 points, and 0 keeps the document's size.
      Change([&] { state_.HalfPoints = std::clamp(value, 0, 3276); });
    } else if (word == "cf") {
      Change([&] { state_.Color = value; });
    } else if (word == "plain") {
      Change([&] {
        state_.Bold = state_.Italic = state_.Underline = state_.Strike = false;
        state_.HalfPoints = 0;
        state_.Font = -1;
        state_.Color = 0;
      });
    } else if (word == "pard") {
      Change([&] {
        state_.Alignment = Qt::AlignLeft;
        state_.LeftIndent = state_.RightIndent = state_.FirstIndent = 0;
        state_.SpaceBefore = state_.SpaceAfter = 0;
      });
    } else if (word == "ql" || word == "qc" || word == "qr" || word == "qj") {
      Change([&] {
        state_.Alignment = word == "qc"   ? Qt::AlignHCenter
                           : word == "qr" ? Qt::AlignRight
                           : word == "qj" ? Qt::AlignJustify
                                          : Qt::AlignLeft;
      });
    } else if (word == "li") {
      Change([&] { state_.LeftIndent = value; });
    } else if (word == "ri") {
      Change([&] { state_.RightIndent = value; });
    } else if (word == "fi") {
      Change([&] { state_.FirstIndent = value; });
    } else if (word == "sb") {
      Change([&] { state_.SpaceBefore = value; });
    } else if (word == "sa") {
      Change([&] { state_.SpaceAfter = value; });
    } else if (word == "uc") {
      state_.SkipAfterUnicode = std::max(0, value);
    } else if (word == "u") {
      if (parameter) {
        // Units above 32767 are written negative: -4064 becomes 61472. The fallback characters
        // that follow are then dropped.
        Unit(static_cast<char16_t>(*parameter < 0 ? *parameter + 65536 : *parameter));
        skipChars_ = state_.SkipAfterUnicode;
      }
    } else if (word == "bullet") {
      Unit(0x2022);
    } else if (word == "endash") {
      Unit(0x2013);
    } else if (word == "emdash") {
      Unit(0x2014);
    } else if (word == "lquote") {
      Unit(0x2018);
    } else if (word == "rquote") {
      Unit(0x2019);
    } else if (word == "ldblquote") {
      Unit(0x201C);
    } else if (word == "rdblquote") {
      Unit(0x201D);
    } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
      Unit(' ');
    } else if (word == "bin") {
      // Outside skipped groups \bin skips its bytes too.
      at_ = std::min(rtf_.size(), at_ + static_cast<std::size_t>(std::max(0, value)));
    }
  }

  // A plain character of the source (UTF-8 bytes pass through as they are).
  void Character(char c) {
    switch (state_.Destination) {
      case TDestination::Text:
        if (SkipOne()) return;
        MoveBytes();
        pendingUtf8_ += c;
        break;
      case TDestination::FontTable:
        // Each ';' ends one font entry.
        if (c == ';') {
          EndFontName();
        } else {
          fontName_ += c;
        }
        break;
      case TDestination::ColorTable:
        if (c == ';') {
          // Every ';' adds a colour, so an empty first entry becomes colour 0, the automatic one.
          colors_.push_back(QColor(red_, green_, blue_));
          red_ = green_ = blue_ = 0;
        }
        break;
      case TDestination::Skip:
        break;
    }
  }

  // One UTF-16 unit of text.
  void Unit(char16_t unit) {
    // Units in the font or colour table, such as a \tab, are dropped.
    if (state_.Destination != TDestination::Text) return;
    MoveBytes();
    MoveUtf8();
    pendingText_ += QChar(unit);
  }

  // The fallback characters that follow a \u are not shown.
  bool SkipOne() {
    if (skipChars_ <= 0) return false;
    --skipChars_;
    return true;
  }

  // Bytes of the document's code page as UTF-8; a code page the converter does not know is
  // read as the ANSI page.
  std::string Decode(const std::string& bytes) const {
    // A code page the converter rejects is read again as 1252.
    try {
      return platform::ToUtf8(bytes, codePage_, platform::TextInvalid::Replace);
    } catch (const std::exception&) {
      return platform::ToUtf8(bytes, kDefaultCodePage, platform::TextInvalid::Replace);
    }
  }

  void EndFontName() {
    std::string name = Decode(fontName_);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    fonts_[fontNumber_] = QString::fromStdString(name).trimmed();
    fontName_.clear();
  }

  void MoveBytes() {
    if (pendingBytes_.empty()) return;
    pendingText_ += QString::fromStdString(Decode(pendingBytes_));
    pendingBytes_.clear();
  }

  void MoveUtf8() {
    if (pendingUtf8_.empty()) return;
    pendingText_ += QString::fromUtf8(pendingUtf8_.data(), static_cast<qsizetype>(pendingUtf8_.size()));
    pendingUtf8_.clear();
  }

  // Runs a change of format after the text written in the format before it.
  template <typename ChangeFn>
  void Change(ChangeFn change) {
    Flush();
    change();
  }

  QTextCharFormat CharFormat() const {
    QTextCharFormat format;
    format.setFontWeight(state_.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(state_.Italic);
    format.setFontUnderline(state_.Underline);
    format.setFontStrikeOut(state_.Strike);
    if (state_.HalfPoints > 0) format.setFontPointSize(state_.HalfPoints / 2.0);
    // A font number not in the table, or an empty name, keeps the document's font.
    if (const auto font = fonts_.find(state_.Font); font != fonts_.end() && !font->second.isEmpty()) {
      format.setFontFamilies({font->second});
    }
    // Colour 0 of the table is the automatic colour.
    if (state_.Color > 0 && static_cast<std::size_t>(state_.Color) < colors_.size()) {
      format.setForeground(colors_[static_cast<std::size_t>(state_.Color)]);
    }
    return format;
  }

  QTextBlockFormat BlockFormat() const {
    QTextBlockFormat format;
    format.setAlignment(state_.Alignment);
    format.setLeftMargin(state_.LeftIndent / kTwipsPerPixel);
    format.setRightMargin(state_.RightIndent / kTwipsPerPixel);
    format.setTextIndent(state_.FirstIndent / kTwipsPerPixel);
    format.setTopMargin(state_.SpaceBefore / kTwipsPerPixel);
    format.setBottomMargin(state_.SpaceAfter / kTwipsPerPixel);
    return format;
  }

  // Writes the text collected so far in the format in force.
  void Flush() {
    MoveBytes();
    MoveUtf8();
    if (pendingText_.isEmpty()) return;
    // Each flush sets the current block's format, so a paragraph takes the block format in force
    // when its last text was written.
    cursor_.setBlockFormat(BlockFormat());
    cursor_.insertText(pendingText_, CharFormat());
    pendingText_.clear();
  }

  void Paragraph() {
    if (state_.Destination != TDestination::Text) return;
    Flush();
    cursor_.setBlockFormat(BlockFormat());
    // The ending block takes the current block format, and the new block starts with the same
    // formats. An empty \par still makes an empty block.
    cursor_.insertBlock(BlockFormat(), CharFormat());
  }

  std::string_view rtf_;
  std::size_t at_ = 0;
  QTextDocument& document_;
  QTextCursor cursor_;
  TGroupState state_;
  std::vector<TGroupState> stack_;
  unsigned codePage_ = kDefaultCodePage;
  int skipChars_ = 0;
  std::string pendingBytes_;  // \'xx bytes in the code page
  std::string pendingUtf8_;   // plain characters of the source
  QString pendingText_;
  std::map<int, QString> fonts_;
  int fontNumber_ = 0;
  std::string fontName_;
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
};

}  // namespace

// Only the exact, case-sensitive start "{\rtf" counts.
bool LooksLikeRtf(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

void ReadRtf(std::string_view rtf, QTextDocument& document) {
  TRtfReader reader(rtf, document);
  reader.Read();
}

}  // namespace qov::wizard
