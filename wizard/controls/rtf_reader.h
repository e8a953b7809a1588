#pragma once
// Rich text (RTF) as readme and licence files carry it, read into a QTextDocument: Qt reads
// HTML and Markdown but no RTF. The reader knows what such files use: paragraphs and line
// breaks, tabs, bold, italic, underline, strike-out, font sizes, font names from the font
// table, colours from the colour table, paragraph alignment and indents, characters as \'xx
// in the document's code page and as \uN. Every other destination (pictures, style sheets,
// document information, field instructions, anything marked \*) is skipped, so its text never
// shows.

#include <string_view>

class QTextDocument;

namespace qov::wizard {

// Whether the text is rich text: it opens with "{\rtf".
bool LooksLikeRtf(std::string_view text);

// Replaces the document's content with the formatted text of the RTF source. The source is
// UTF-8 text (the bytes outside ASCII as read from the file); \'xx characters are in the
// code page the document names (\ansicpg), Windows-1252 when it names none. Never throws:
// what the reader does not know is left out, an unclosed group ends with the text.
void ReadRtf(std::string_view rtf, QTextDocument& document);

}  // namespace qov::wizard
