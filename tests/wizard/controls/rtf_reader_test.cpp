// Rich text read into a QTextDocument: the text a reader sees, and the format of its pieces.

#include "wizard/controls/rtf_reader.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

// The paragraphs joined by "\n", each as it stands (line separators and no-break spaces kept).
QString Read(const std::string& rtf, QTextDocument& document) {
  // Reads RTF strings with ReadRtf into a QTextDocument and checks the text of its blocks, the
  // character formats of named pieces and the paragraph formats. Read joins the block texts with
  // '\n', so a \par that ends the document leaves an empty last block and shows as a final
  // newline. A \line stays inside its block as QChar::LineSeparator. LooksLikeRtf is checked to
  // accept only text that begins with the RTF header.
  ReadRtf(rtf, document);
  QStringList paragraphs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    paragraphs << block.text();
  }
  return paragraphs.join('\n');
}

int AlignmentOf(const QTextDocument& document, int block) {
  // Only the horizontal bits are kept, so a vertical alignment flag cannot change the comparison.
  return static_cast<int>(document.findBlockByNumber(block).blockFormat().alignment() &
                          Qt::AlignHorizontal_Mask);
}

// The format of the first character of `piece` in the document.
QTextCharFormat FormatOf(QTextDocument& document, const QString& piece) {
  const QTextCursor found = document.find(piece);
  EXPECT_FALSE(found.isNull()) << piece.toStdString();
  QTextCursor at(&document);
  // QTextCursor::charFormat gives the format of the character before the cursor, so the position
  // is one past the match start in order to read the piece's first character.
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

TEST(RtfReader, TextOfTheSubset) {
  testing::TestApplication();
  const struct {
    const char* why;
    std::string rtf;
    QString text;
  } cases[] = {
      {"paragraphs, line breaks and tabs; the source's own line ends are no text",
       "{\\rtf1\\ansi First\\par\r\nSecond\\line third\\tab fourth\\par}",
       QString("First\nSecond") + QChar::LineSeparator + "third\tfourth\n"},
      {"\\'xx in Windows-1252 unless the document names its code page",
       "{\\rtf1\\ansi caf\\'e9 \\'80}", "café €"},
      {"\\'xx in the named code page", "{\\rtf1\\ansi\\ansicpg1251 \\'c4\\'e0}", "Да"},
      {"\\u with its fallback character left out", "{\\rtf1 \\u8364?5 \\uc2\\u8730 ab!}",
       "€5 √!"},
      {"a negative \\u is the unit above 32767, a pair makes one character",
       "{\\rtf1\\uc0 \\u-4064 \\u-10179\\u-8704 }", QString(QChar(0xF020)) + "😀"},
      {"escaped braces and backslash, non-breaking space", "{\\rtf1 a\\{b\\}c\\\\d\\~e}",
       QString("a{b}c\\d") + QChar(0x00A0) + "e"},
      {"tables, style sheets, information and \\* destinations show nothing",
       "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
       "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret}}{\\*\\generator Pad 1.0;}"
       "{\\pict\\pngblip 89504e47}Shown}",
       "Shown"},
      {"a field shows its result, not its instruction",
       "{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt the site}}.}",
       "See the site."},
      {"an unclosed document ends with its text", "{\\rtf1 open \\b bold", "open bold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    QTextDocument document;
    EXPECT_EQ(Read(c.rtf, document).toStdString(), c.text.toStdString());
  }
}

TEST(RtfReader, CharacterAndParagraphFormats) {
  testing::TestApplication();
  QTextDocument document;
  Read("{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Courier New;}{\\f1\\froman Times New Roman;}}"
       "{\\colortbl ;\\red0\\green0\\blue255;}"
       "\\f1\\fs20 plain \\b bold\\b0  \\i italic\\i0  \\ul under\\ulnone  \\strike gone\\strike0 "
       "{\\fs36 big} \\f0 mono \\cf1 blue\\cf0\\par"
       "\\pard\\qc centred\\par\\pard\\li720 indented\\par}",
       document);
  EXPECT_FALSE(FormatOf(document, "plain").font().bold());
  EXPECT_TRUE(FormatOf(document, "bold").font().bold());
  EXPECT_TRUE(FormatOf(document, "italic").fontItalic());
  EXPECT_FALSE(FormatOf(document, "italic").font().bold());
  EXPECT_TRUE(FormatOf(document, "under").fontUnderline());
  EXPECT_TRUE(FormatOf(document, "gone").fontStrikeOut());
  // \fs counts half-points, so \fs20 gives 10 points and the grouped \fs36 gives 18.
  EXPECT_DOUBLE_EQ(FormatOf(document, "plain").fontPointSize(), 10.0);
  // A group's size ends with the group.
  EXPECT_DOUBLE_EQ(FormatOf(document, "big").fontPointSize(), 18.0);
  // mono comes after the closed group, so its size is back to the 10 points of \fs20.
  EXPECT_DOUBLE_EQ(FormatOf(document, "mono").fontPointSize(), 10.0);
  EXPECT_EQ(FormatOf(document, "plain").fontFamilies().toStringList(),
            QStringList{"Times New Roman"});
  EXPECT_EQ(FormatOf(document, "mono").fontFamilies().toStringList(), QStringList{"Courier New"});
  EXPECT_EQ(FormatOf(document, "blue").foreground().color(), QColor(0, 0, 255));
  // The colour table's first entry is empty, so \cf1 picks the blue entry, and \cf0 leaves no
  // foreground brush at all rather than setting a colour.
  EXPECT_FALSE(FormatOf(document, "mono").hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_EQ(AlignmentOf(document, 0), static_cast<int>(Qt::AlignLeft));
  EXPECT_EQ(document.findBlockByNumber(1).text().toStdString(), "centred");
  EXPECT_EQ(AlignmentOf(document, 1), static_cast<int>(Qt::AlignHCenter));
  // \li720 is 720 twips, half an inch, which comes out as 48 at 96 per inch. The \pard before it
  // cleared the centring, so this block is left aligned again.
  EXPECT_DOUBLE_EQ(document.findBlockByNumber(2).blockFormat().leftMargin(), 48.0);
  EXPECT_EQ(AlignmentOf(document, 2), static_cast<int>(Qt::AlignLeft));
}

TEST(RtfReader, LooksLikeRtf_OnlyForTheRtfHeader) {
  EXPECT_TRUE(LooksLikeRtf("{\\rtf1\\ansi x}"));
  // The header must open the text; a header found later does not count.
  EXPECT_FALSE(LooksLikeRtf("Plain licence text {\\rtf1"));
  EXPECT_FALSE(LooksLikeRtf(""));
}

}  // namespace
}  // namespace qov::wizard
