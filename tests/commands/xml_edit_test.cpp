#include "commands/xml_edit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/text/text.h"

namespace qov::engine {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Saves with no indentation and no declaration, so the result can be compared with a one-line
// expected string.
std::string Raw(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// An empty text gives an empty document without asserting, since parsing it would report that
// there is no root; parse_ws_pcdata keeps text nodes that hold only whitespace.
pugi::xml_document Parse(const std::string& text) {
  pugi::xml_document document;
  if (!text.empty()) {
    EXPECT_TRUE(document.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  }
  return document;
}

// Holds three item elements, each with attribute k and a text, the second text spanning two lines,
// plus a prefixed element that carries its own namespace declaration.
const std::string kSample =
    "<cfg><app><item k=\"a\">one</item><item k=\"b\">two\nlines</item><item k=\"c\">three</item>"
    "</app><x:ns xmlns:x=\"urn:x\" v=\"1\"/></cfg>";

TEST(ReadXmlSetting, CollectsTheLastMatchFirst) {
  const pugi::xml_document document = Parse(kSample);
  const struct {
    const char* path;
    const char* attribute;
    const char* expected;
  } cases[] = {
      {"cfg\\app\\item", "k", "c$NEWLINE$b$NEWLINE$a"},
      {"cfg\\app\\item", "", "three$NEWLINE$two$NEWLINE$lines$NEWLINE$one"},
      {"cfg\\\\app\\item\\", "k", "c$NEWLINE$b$NEWLINE$a"},  // empty parts are dropped
      {"CFG\\app\\item", "k", ""},                           // case counts
      {"cfg\\x:ns", "v", "1"},                               // a prefix is part of the name
      {"cfg\\app\\missing", "", ""},
      {"cfg\\nothere\\item", "k", ""},
      {"cfg\\app\\item", "none", ""},
  };
  // Matches are joined with $NEWLINE$ from the last one found back to the first, and a line break
  // inside a text becomes the same token, so "two\nlines" adds two parts.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadXmlSetting(document, c.path, c.attribute), c.expected) << c.path;
  }
}

// The operation numbers go through XmlOperationOf; as the cases name them, 0 adds or updates, 1
// updates only what exists, 2 adds a new sibling, 3 deletes and 4 removes attributes.
TEST(EditXmlDocument, EachOperationOnASmallDocument) {
  const struct {
    const char* why;
    const char* before;
    const char* path;
    const char* text;
    Attributes attributes;
    int operation;
    bool allMatches;
    bool saved;
    const char* after;
  } cases[] = {
      {"add or update builds the whole path",
       "",
       "r\\a\\b",
       "t",
       {{"k", "v"}},
       0,
       false,
       true,
       "<r><a><b k=\"v\">t</b></a></r>"},
      {"update existing changes only what is there",
       "<r><a k=\"1\"/></r>",
       "r\\a",
       "",
       {{"k", "2"}, {"new", "x"}},
       1,
       false,
       true,
       "<r><a k=\"2\"/></r>"},
      {"update existing with a missing middle changes nothing",
       "<r><a/></r>",
       "r\\m\\a",
       "t",
       {},
       1,
       false,
       true,
       "<r><a/></r>"},
      {"update existing under another root is not saved",
       "<q/>",
       "r\\a",
       "t",
       {},
       1,
       false,
       false,
       "<q/>"},
      {"add new appends a sibling",
       "<r><a>1</a></r>",
       "r\\a",
       "2",
       {},
       2,
       false,
       true,
       "<r><a>1</a><a>2</a></r>"},
      {"add new with all matches adds once",
       "<r><a k=\"v\">2</a></r>",
       "r\\a",
       "2",
       {{"k", "v"}},
       2,
       true,
       false,
       "<r><a k=\"v\">2</a></r>"},
      {"delete removes the last match only",
       "<r><a>x</a><a>x</a></r>",
       "r\\a",
       "x",
       {},
       3,
       false,
       true,
       "<r><a>x</a></r>"},
      {"delete with all matches removes each",
       "<r><a>x</a><b/><a>x</a></r>",
       "r\\a",
       "x",
       {},
       3,
       true,
       true,
       "<r><b/></r>"},
      {"delete leaves an element with one more attribute",
       "<r><a k=\"v\" e=\"1\"/></r>",
       "r\\a",
       "",
       {{"k", "v"}},
       3,
       true,
       true,
       "<r><a k=\"v\" e=\"1\"/></r>"},
      {"remove attributes strips them all",
       "<r><a k=\"v\" e=\"1\"/></r>",
       "r\\a",
       "",
       {},
       4,
       false,
       true,
       "<r><a/></r>"},
      {"remove attributes strips the listed ones",
       "<r><a k=\"v\" e=\"1\"/></r>",
       "r\\a",
       "",
       {{"k", ""}},
       4,
       false,
       true,
       "<r><a e=\"1\"/></r>"},
      {"another root is replaced for an add", "<q/>", "r", "t", {}, 0, false, true, "<r>t</r>"},
      {"deleting the root", "<r><a/></r>", "r", "", {}, 3, false, true, ""},
      {"namespaced names",
       "<r xmlns:x=\"u\"><x:a/></r>",
       "r\\x:a",
       "",
       {{"k", "v"}},
       0,
       false,
       true,
       "<r xmlns:x=\"u\"><x:a k=\"v\"/></r>"},
  };
  // A case that expects no save is not compared after the edit, so for that case only the return
  // value is checked.
  for (const auto& c : cases) {
    pugi::xml_document document = Parse(c.before);
    TXmlEdit edit;
    edit.Path = SplitElementPath(c.path);
    edit.Text = c.text;
    edit.Attributes = c.attributes;
    edit.Operation = XmlOperationOf(c.operation);
    edit.AllMatches = c.allMatches;
    // The return value says whether the document changed and should be written; an add-new that
    // finds an identical element, or an update under another root, reports false.
    EXPECT_EQ(EditXmlDocument(document, edit), c.saved) << c.why;
    if (c.saved) {
      EXPECT_EQ(Raw(document), c.after) << c.why;
    }
  }
}

// A non-empty result from CheckXmlEdit is the refusal. Names may not hold spaces, start with a
// digit or hyphen, or be empty, and a slash is not a path separator, so it lands inside a name.
// Prefixes, underscores, dots, inner hyphens and letters beyond ASCII all pass.
TEST(CheckXmlEdit, RefusesWhatNoWellFormedFileHolds) {
  const struct {
    const char* path;
    Attributes attributes;
    const char* text;
    bool refused;
  } cases[] = {
      {"cfg\\my settings", {}, "", true},
      {"cfg\\1", {}, "", true},
      {"configuration/appSettings/add", {}, "", true},
      {"cfg\\-a", {}, "", true},
      {"cfg\\app", {{"my key", "v"}}, "", true},
      {"cfg\\app", {{"", "v"}}, "", true},
      {"cfg\\app", {}, "bell\x07", true},  // no control character but tab, CR and LF
      {"cfg\\app", {{"k", "a\x01"}}, "", true},
      {"cfg\\x:app\\_a-b.c1", {{"x:k", "v"}}, "tab\tline\r\n", false},
      {"cfg\\caf\u00e9\\\u65e5\u672c", {{"\u00e9t\u00e9", "\u20ac"}}, "\u00e9", false},
  };
  for (const auto& c : cases) {
    TXmlEdit edit;
    edit.Path = SplitElementPath(c.path);
    edit.Attributes = c.attributes;
    edit.Text = c.text;
    EXPECT_EQ(!CheckXmlEdit(edit).empty(), c.refused) << c.path << " " << c.text;
  }
}

// Each case decodes the bytes, checks the encoding found, then encodes the decoded text with the
// same form and must get the original bytes back, BOM included.
TEST(XmlFileForm, DecodesAndEncodesEachEncodingBackToTheSameBytes) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    const char* encoding;
    const char* text;
  } cases[] = {
      {"<a>\xC3\xA9</a>", "UTF-8", "<a>\u00e9</a>"},  // no declaration: UTF-8
      {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "UTF-8", "<a>\u00e9</a>"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", "ISO-8859-1",
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>\u00e9</a>"},
      {"<?xml version=\"1.0\" encoding = \"windows-1252\"?><a>\x80</a>", "CP1252",
       "<?xml version=\"1.0\" encoding = \"windows-1252\"?><a>\u20ac</a>"},
      {"\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0"s, "UTF-16LE", "<a>\u00e9</a>"},
      {"\xFE\xFF\0<\0a\0>\0\xE9\0<\0/\0a\0>"s, "UTF-16BE", "<a>\u00e9</a>"},
      {"<\0?\0x\0?\0>\0"s, "UTF-16LE", "<?x?>"},  // no mark, yet "<?" in UTF-16
      // An older writer's UTF-8 that says UTF-16 reads as what it is.
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>", "UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>"},
  };
  for (const auto& c : cases) {
    TXmlFileForm form;
    EXPECT_EQ(DecodeXmlFile(c.bytes, form), c.text) << c.encoding;
    EXPECT_EQ(form.Encoding, c.encoding);
    EXPECT_EQ(EncodeXmlFile(c.text, form), c.bytes) << c.encoding;
  }
}

// A declared encoding that has no converter and bytes that are not valid in the assumed encoding
// both throw platform::TextError rather than yielding altered text.
TEST(XmlFileForm, UnknownEncodingsAndBytesOutsideTheEncodingAreRefused) {
  TXmlFileForm form;
  EXPECT_THROW(DecodeXmlFile("<?xml version=\"1.0\" encoding=\"no-such\"?><a/>", form),
               platform::TextError);
  EXPECT_THROW(DecodeXmlFile("<a>\xE9</a>", form), platform::TextError);  // not UTF-8
}

TEST(XmlFileForm, WritesWhatTheEncodingCannotHoldAsReferencesAndKeepsCrLf) {
  TXmlFileForm form;
  form.Encoding = "ISO-8859-1";
  form.CrLf = true;
  // With CrLf set, a lone LF becomes CR LF while an existing CR LF stays as it was, and the euro
  // sign, which ISO-8859-1 cannot hold, becomes a hexadecimal character reference.
  EXPECT_EQ(EncodeXmlFile("<a>\u00e9 \u20ac\n</a>\r\n", form), "<a>\xE9 &#x20AC;\r\n</a>\r\n");
  // A new form for utf-16 takes the BOM FF FE; an unknown name falls back to UTF-8, and a
  // code-page number is declared by its windows- name.
  EXPECT_EQ(NewXmlFileForm("utf-16").Bom, "\xFF\xFE");
  EXPECT_EQ(NewXmlFileForm("UTF-16BE").Encoding, "UTF-16BE");
  EXPECT_EQ(NewXmlFileForm("no-such").Encoding, "UTF-8");
  EXPECT_EQ(DeclarationName(NewXmlFileForm("1252")), "windows-1252");
  // The encoding comparison ignores case, and a file that declares no encoding counts as UTF-8.
  EXPECT_TRUE(DeclaresFormEncoding("utf-16", NewXmlFileForm("UTF-16")));
  EXPECT_FALSE(DeclaresFormEncoding("UTF-16", NewXmlFileForm("UTF-8")));
  EXPECT_TRUE(DeclaresFormEncoding("", NewXmlFileForm("UTF-8")));
}

TEST(XmlDocumentText, KeepsTheSpacingOutsideTheRootAndAddsNoDeclaration) {
  const struct {
    const char* text;
    const char* saved;
  } cases[] = {
      {"<r><a/></r>", "<r><a/></r>"},
      {"<?xml version=\"1.0\"?>\r\n<!-- c -->\n\n<r/>\r\n",
       "<?xml version=\"1.0\"?>\r\n<!-- c -->\n\n<r/>\r\n"},
      {"  <r/>", "  <r/>"},
  };
  for (const auto& c : cases) {
    pugi::xml_document document;
    const std::string text = c.text;
    ASSERT_TRUE(document.load_buffer(
        text.data(), text.size(),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_comments, pugi::encoding_utf8));
    // CaptureXmlSpacing records the source text around the root so that XmlDocumentText writes the
    // declaration, comments, blank lines and leading spaces back exactly.
    const TXmlSpacing spacing = CaptureXmlSpacing(document, text);
    EXPECT_EQ(XmlDocumentText(document, spacing, false), c.saved) << c.text;
  }
  // A root made anew goes on a line of its own after the declaration.
  pugi::xml_document document;
  document.append_child(pugi::node_declaration).append_attribute("version").set_value("1.0");
  document.append_child("r");
  EXPECT_EQ(XmlDocumentText(document, TXmlSpacing{{}, "\n"}, false),
            "<?xml version=\"1.0\"?>\n<r/>\n");
}

// A reference to an entity of the DTD goes through a parse and a save unchanged, neither expanded
// nor escaped; the predefined ones and character references stay the library's to read.
TEST(EntityReferences, SurviveAParseAndASaveAsTheyWere) {
  const struct {
    const char* text;
    bool stands;  // a stand-in took a reference's place
  } cases[] = {
      {"<r>&co;</r>", true},
      {"<r a=\"&co; &amp; &lt;\">&co;&co2;x</r>", true},
      {"<r>&amp;co; &lt;&gt;</r>", false},             // a text that reads "&co;"
      {"<r><!-- &co; --><![CDATA[&co;]]></r>", true},  // text of their own, kept
      {"<r>&\xC3\xA9t\xC3\xA9;</r>", true},            // a name beyond ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    ASSERT_TRUE(ProtectEntityReferences(text));
    EXPECT_EQ(text != c.text, c.stands) << text;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_comments, pugi::encoding_utf8));
    EXPECT_EQ(RestoreEntityReferences(XmlDocumentText(document, {}, false)), c.text);
  }
  // No reference: nothing to stand in for.
  std::string none = "<r>a & b; &1x; &; &#38; &#x26;</r>";
  // A space after the ampersand, a name that starts with a digit, an empty name and character
  // references are not entity references, so nothing changes.
  ASSERT_TRUE(ProtectEntityReferences(none));
  EXPECT_EQ(none, "<r>a & b; &1x; &; &#38; &#x26;</r>");
  // A text that already holds the stand-in's mark (no XML file does) is left alone.
  std::string marked = "<r>\xEF\xBF\xBF" "co\xEF\xBF\xBF &co;</r>";
  // False means the text was left unprotected, as the unchanged string below shows.
  EXPECT_FALSE(ProtectEntityReferences(marked));
  EXPECT_EQ(marked, "<r>\xEF\xBF\xBF" "co\xEF\xBF\xBF &co;</r>");
}

}  // namespace
}  // namespace qov::engine
