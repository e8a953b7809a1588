// "Edit XML File" and "Get XML File Settings" seen as a user sees them: setups built with the setup
// builder and run silent, the files they leave read back by an independent XML reader (Qt's), in
// each encoding a file may come in.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::RunResult;
using qov::testing::Statement;
using qov::testing::Write;
using qov::testing::WriteFile;

class XmlScenario : public qov::testing::SetupScenario {
 protected:
  // Lays out the current prefix before each test, so the files the tests write under Drive have
  // their folders. It overrides SetupScenario's own SetUp rather than adding to it.
  void SetUp() override { platform::Prefix::Current().EnsureLayout(); }
};

// The arguments go in the order the statement takes them, which is not the order of the
// parameters: file, encoding, format, path, text, attributes, operation, a fixed "FALSE",
// preserve, backup. The defaults are no backup, UTF-8, preserve FALSE and format "0".
std::string EditXml(const std::string& file, const std::string& path, const std::string& text,
                    const std::string& attributes, const std::string& operation,
                    const std::string& backup = "FALSE", const std::string& encoding = "UTF-8",
                    const std::string& preserve = "FALSE", const std::string& format = "0") {
  return Statement("Edit XML File", {file, encoding, format, path, text, attributes, operation,
                                     "FALSE", preserve, backup});
}

// The file's bytes in the named encoding, as Qt's encoder writes them.
std::string Encoded(const QString& text, const char* encoding, bool bom) {
  // WriteBom puts the encoding's byte-order mark before the text. An encoder name Qt does not
  // know, or a character the encoding lacks, fails the test through the EXPECTs, but the bytes
  // made so far are still returned.
  QStringEncoder encoder(encoding,
                         bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  EXPECT_TRUE(encoder.isValid()) << encoding;
  const QByteArray bytes = encoder.encode(text);
  EXPECT_FALSE(encoder.hasError()) << encoding;
  return bytes.toStdString();
}

// The whole file as Qt decodes it from the encoding named.
QString Decoded(const std::string& bytes, const char* encoding) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::Default);
  const QString text = decoder.decode(QByteArray::fromStdString(bytes));
  EXPECT_FALSE(decoder.hasError()) << encoding;
  return text;
}

// What Qt's XML reader finds in the file: for each element named `element` (in document order)
// its text, or the value of `attribute`; a file it does not take gives "error: ...".
std::vector<std::string> QtRead(const fs::path& file, const QString& element,
                                const QString& attribute = {}) {
  // Given raw bytes, QXmlStreamReader works out the encoding itself from a byte-order mark or the
  // declaration, so it checks what the file says it is, not what the test wrote.
  QXmlStreamReader reader(QByteArray::fromStdString(ReadFile(file)));
  std::vector<std::string> found;
  while (!reader.atEnd()) {
    // Only start tags of the named element count, so every element of that name is collected, at
    // any depth and in document order.
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != element) continue;
    if (attribute.isEmpty()) {
      found.push_back(reader.readElementText().toStdString());
    } else {
      found.push_back(reader.attributes().value(attribute).toString().toStdString());
    }
  }
  // On any parse error the values found so far are dropped, so the comparison fails and shows the
  // reader's message instead of a partial list.
  if (reader.hasError()) return {"error: " + reader.errorString().toStdString()};
  return found;
}

TEST_F(XmlScenario, EditAndRead_KeepEachFilesEncodingAndLineBreaks) {
  // declared and qtName differ only for UTF-16: the declaration says just UTF-16, and the byte
  // order is told apart by the mark, little-endian in one case and big-endian in the other.
  const struct {
    const char* declared;  // in the declaration
    const char* qtName;    // the encoding as Qt names it
    bool bom;
  } cases[] = {
      {"UTF-8", "UTF-8", false},           {"UTF-8", "UTF-8", true},
      {"UTF-16", "UTF-16LE", true},        {"UTF-16", "UTF-16BE", true},
      {"ISO-8859-1", "ISO-8859-1", false}, {"windows-1252", "windows-1252", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.qtName) + (c.bom ? " with a byte-order mark" : ""));
    // Every line ends in CR LF, and the text and the attribute hold non-ASCII letters that each
    // single-byte encoding must carry.
    const QString before =
        QString(
            "<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<cfg>\r\n  <name>Cr\u00e8me "
            "br\u00fbl\u00e9e</name>\r\n  <app k=\"\u00e9\"/>\r\n</cfg>\r\n")
            .arg(c.declared);
    WriteFile(Drive("cfg.xml"), Encoded(before, c.qtName, c.bom));
    // The three values are written on one line, so a single line is expected.
    const auto lines = Output({
        Statement("Get XML File Settings", {"N", "C:\\cfg.xml", "cfg\\name", ""}),
        Statement("Get XML File Settings", {"K", "C:\\cfg.xml", "cfg\\app", "k"}),
        // The euro sign is no character of ISO-8859-1: a character reference there.
        EditXml("C:\\cfg.xml", "cfg\\app", "Caf\u00e9 \u20ac", "\"note,na\u00efve\"", "0", "FALSE",
                "UTF-8", "TRUE"),
        Statement("Get XML File Settings", {"A", "C:\\cfg.xml", "cfg\\app", ""}),
        Write("$N$|$K$|$A$"),
    });
    EXPECT_EQ(lines,
              std::vector<std::string>{"Cr\u00e8me br\u00fbl\u00e9e|\u00e9|Caf\u00e9 \u20ac"});
    const fs::path file = Drive("cfg.xml");
    EXPECT_EQ(QtRead(file, "name"), std::vector<std::string>{"Cr\u00e8me br\u00fbl\u00e9e"});
    EXPECT_EQ(QtRead(file, "app"), std::vector<std::string>{"Caf\u00e9 \u20ac"});
    EXPECT_EQ(QtRead(file, "app", "k"), std::vector<std::string>{"\u00e9"});
    EXPECT_EQ(QtRead(file, "app", "note"), std::vector<std::string>{"na\u00efve"});
    // The same bytes up to the change: mark, declaration, CR LF, the untouched element.
    const std::string after = ReadFile(file);
    // head is the encoded text before "<app", with the mark when there is one. The edit must leave
    // these bytes exactly as they were: no re-encoding, no rewritten declaration, no changed line
    // ends.
    const std::string head = Encoded(before.left(before.indexOf("<app")), c.qtName, c.bom);
    EXPECT_EQ(after.substr(0, head.size()), head);
    // The mark is skipped before decoding. A UTF-8 mark starts with 0xEF and is 3 bytes; a UTF-16
    // mark (FF FE or FE FF) is 2.
    const QString text = Decoded(after.substr(c.bom ? (after[0] == '\xEF' ? 3 : 2) : 0), c.qtName);
    // Any line feed not preceded by a CR means the edit wrote a bare LF somewhere in the file.
    EXPECT_FALSE(text.contains(QRegularExpression("[^\r]\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("</cfg>\r\n")) << text.toStdString();
  }
}

TEST_F(XmlScenario, EditXmlFile_NewFileIsWrittenInTheEncodingItDeclares) {
  // The last two cases show that a missing or unknown encoding is written as UTF-8 and declared as
  // such.
  const struct {
    const char* asked;
    const char* qtName;
    const char* declared;  // what the declaration ends up saying
  } cases[] = {
      {"UTF-16", "UTF-16", "UTF-16"},
      {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"},
      {"windows-1252", "windows-1252", "windows-1252"},
      {"", "UTF-8", "UTF-8"},             // no encoding asked: UTF-8, and said so
      {"no-such-set", "UTF-8", "UTF-8"},  // one no reader knows: the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    // Removed first, so each case creates the file anew instead of editing the one the last case
    // left.
    fs::remove(Drive("new.xml"));
    // The run's result is not checked; the file alone shows what happened. The missing elements
    // conf, db and server are all created.
    BuildAndRun({EditXml("C:\\new.xml", "conf\\db\\server", "S\u00e9rveur",
                         "\"name,\u00e9t\u00e9\"", "0", "FALSE", c.asked)});
    const fs::path file = Drive("new.xml");
    EXPECT_EQ(QtRead(file, "server"), std::vector<std::string>{"S\u00e9rveur"});
    EXPECT_EQ(QtRead(file, "server", "name"), std::vector<std::string>{"\u00e9t\u00e9"});
    const std::string bytes = ReadFile(file);
    const QString text = Decoded(bytes, c.qtName);
    // The declaration is followed by CR LF and the root element the path named.
    EXPECT_TRUE(text.startsWith(
        QString("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<conf>").arg(c.declared)))
        << text.toStdString();
  }
}

// With format "0" and preserve "TRUE", only app's text may change. Each file is compared byte for
// byte, so any change to the declaration, comments, line ends, DOCTYPE or entity references fails
// the test.
TEST_F(XmlScenario, EditXmlFile_Format0KeepsTheLayoutOfTheFile) {
  const struct {
    const char* why;
    const char* before;
    const char* after;
  } cases[] = {
      {"no declaration is added, line feeds stay", "<cfg>\n  <app>x</app>\n</cfg>\n",
       "<cfg>\n  <app>y</app>\n</cfg>\n"},
      {"CR LF stay, also after the declaration and inside a text",
       "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<cfg>\r\n  <app>x</app>\r\n  <t>a\r\nb</t>\r\n"
       "</cfg>",
       "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<cfg>\r\n  <app>y</app>\r\n  <t>a\r\nb</t>\r\n"
       "</cfg>"},
      {"each line keeps its own end, CR LF or line feed",
       "<?xml version=\"1.0\"?>\n<cfg>\r\n  <app>x</app>\n  <t>a\r\nb\nc</t>\r\n</cfg>\n",
       "<?xml version=\"1.0\"?>\n<cfg>\r\n  <app>y</app>\n  <t>a\r\nb\nc</t>\r\n</cfg>\n"},
      {"references to the DTD's entities stay references, unexpanded",
       "<?xml version=\"1.0\"?>\r\n<!DOCTYPE cfg [\r\n<!ENTITY co \"Kelvorn &#38; Sons\">\r\n]>\r\n"
       "<cfg>\r\n  <owner>&co;</owner>\r\n  <note k=\"&co;!\">&lt;&co;&gt; &amp;co;</note>\r\n"
       "  <app>x</app>\r\n</cfg>\r\n",
       "<?xml version=\"1.0\"?>\r\n<!DOCTYPE cfg [\r\n<!ENTITY co \"Kelvorn &#38; Sons\">\r\n]>\r\n"
       "<cfg>\r\n  <owner>&co;</owner>\r\n  <note k=\"&co;!\">&lt;&co;&gt; &amp;co;</note>\r\n"
       "  <app>y</app>\r\n</cfg>\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(Drive("cfg.xml"), c.before);
    BuildAndRun({EditXml("C:\\cfg.xml", "cfg\\app", "y", "", "1", "FALSE", "UTF-8", "TRUE")});
    EXPECT_EQ(ReadFile(Drive("cfg.xml")), c.after) << c.why;
  }
}

// Each path or attribute name breaks XML's name rules: a space, a leading digit, or slashes, which
// are not taken as path separators, so the whole string is one name.
TEST_F(XmlScenario, EditXmlFile_RefusesNamesNoXmlFileCanHold) {
  const std::string original = "<?xml version=\"1.0\"?>\r\n<cfg>\r\n  <app k=\"v\"/>\r\n</cfg>\r\n";
  const struct {
    const char* path;
    const char* attributes;
    const char* why;  // in the trace
  } cases[] = {
      {"cfg\\my settings", "", "\"my settings\" is not an XML element name"},
      {"cfg\\1", "", "\"1\" is not an XML element name"},
      {"configuration/appSettings/add", "", "is not an XML element name"},
      {"cfg\\app", "\"1st,v\"", "\"1st\" is not an XML attribute name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WriteFile(Drive("cfg.xml"), original);
    const auto lines =
        Output({EditXml("C:\\cfg.xml", c.path, "x", c.attributes, "0"),
                Statement("Get XML File Settings", {"K", "C:\\cfg.xml", "cfg\\app", "k"}),
                Write("after $K$")});
    // A refused edit does not stop the script: the next statements still run and read the
    // attribute's old value v.
    EXPECT_EQ(lines, std::vector<std::string>{"after v"});
    EXPECT_EQ(ReadFile(Drive("cfg.xml")), original);
    EXPECT_TRUE(TraceHas(c.why));
  }
  // Refused edits leave no backup beside the file.
  EXPECT_FALSE(fs::exists(Drive("cfg.xml.backup. 0")));
}

TEST_F(XmlScenario, EditXmlFile_AFullDiskLeavesTheFileAsItWas) {
  const std::string original = "<cfg><app>x</app></cfg>";
  WriteFile(Drive("Cfg/cfg.xml"), original);
  // The fault is set for the C:\Cfg folder only for this run and removed right after, so later
  // tests write normally.
  ASSERT_EQ(::setenv("QOV_FAULTS", "C:\\Cfg=disk_full:4", 1), 0);
  const auto lines =
      Output({EditXml("C:\\Cfg\\cfg.xml", "cfg\\app", "y", "", "0"), Write("after")});
  ::unsetenv("QOV_FAULTS");
  EXPECT_EQ(lines, std::vector<std::string>{"after"});
  // The write that fails leaves the old content in place; the script goes on and only the trace
  // tells of the failure.
  EXPECT_EQ(ReadFile(Drive("Cfg/cfg.xml")), original);
  EXPECT_TRUE(TraceHas("could not be written"));
}

TEST_F(XmlScenario, EditXmlFile_CreatesEditsBacksUpAndReadsBack) {
  // Backups 0 and 1 already exist, so the backup taken by the edit with backup TRUE has to go to
  // the next free number, 2.
  WriteFile(Drive("cfg.xml"), "<cfg><app/></cfg>");
  WriteFile(Drive("cfg.xml.backup. 0"), "");
  WriteFile(Drive("cfg.xml.backup. 1"), "");
  const auto lines = Output({
      EditXml("C:\\new.xml", "conf\\db\\server", "db1", "\"port,1433\" \"name,\"\"main db\"\"\"",
              "0"),
      EditXml("C:\\cfg.xml", "cfg\\app\\item", "x", "\"k,a\"", "2", "TRUE"),
      EditXml("C:\\cfg.xml", "cfg\\app\\item", "y", "\"k,b\"", "2"),
      Statement("Get XML File Settings", {"K", "C:\\cfg.xml", "cfg\\app\\item", "k"}),
      Statement("Get XML File Settings", {"N", "C:\\new.xml", "conf\\db\\server", "name"}),
      Write("$K$|$N$"),
  });
  // Both edits with operation "2" leave an item, and the value read for K holds both b and a, so
  // it spans two output lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"b", "a|main db"}))  // "$NEWLINE$" splits the line
      << ReadFile(Drive("cfg.xml"));
  const std::string created = ReadFile(Drive("new.xml"));
  EXPECT_TRUE(created.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << created;
  EXPECT_NE(
      created.find("<conf><db><server port=\"1433\" name=\"main db\">db1</server></db></conf>"),
      std::string::npos)
      << created;
  // The backup holds the file as it was before the first edit. The second edit asks for no backup,
  // so no backup 3 is made.
  EXPECT_EQ(ReadFile(Drive("cfg.xml.backup. 2")), "<cfg><app/></cfg>");
  EXPECT_FALSE(fs::exists(Drive("cfg.xml.backup. 3")));
}

TEST_F(XmlScenario, EditXmlFile_LeavesADamagedFileByteForByte) {
  // Besides the unclosed element, the file ends in two bytes that start a UTF-8 byte-order mark,
  // and those bytes must also survive as they are.
  const std::string damaged = "<cfg><app>unclosed</cfg>\r\n\xEF\xBB";
  WriteFile(Drive("bad.xml"), damaged);
  const auto lines = Output(
      {EditXml("C:\\bad.xml", "cfg\\app", "x", "", "0"),
       Statement("Get XML File Settings", {"V", "C:\\bad.xml", "cfg\\app", ""}), Write("[$V$]")});
  // Reading the damaged file gives an empty value rather than stopping the script.
  EXPECT_EQ(lines, std::vector<std::string>{"[]"});
  EXPECT_EQ(ReadFile(Drive("bad.xml")), damaged);
  EXPECT_TRUE(TraceHas("bad.xml is not"));
  EXPECT_TRUE(TraceHas("left unchanged"));
}

}  // namespace
}  // namespace qov::engine
