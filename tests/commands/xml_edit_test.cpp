#include "commands/xml_edit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qov::engine {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string Raw(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

pugi::xml_document Parse(const std::string& text) {
  pugi::xml_document document;
  if (!text.empty()) {
    EXPECT_TRUE(document.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  }
  return document;
}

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
  for (const auto& c : cases) {
    EXPECT_EQ(ReadXmlSetting(document, c.path, c.attribute), c.expected) << c.path;
  }
}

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
  for (const auto& c : cases) {
    pugi::xml_document document = Parse(c.before);
    TXmlEdit edit;
    edit.Path = SplitElementPath(c.path);
    edit.Text = c.text;
    edit.Attributes = c.attributes;
    edit.Operation = XmlOperationOf(c.operation);
    edit.AllMatches = c.allMatches;
    EXPECT_EQ(EditXmlDocument(document, edit), c.saved) << c.why;
    if (c.saved) {
      EXPECT_EQ(Raw(document), c.after) << c.why;
    }
  }
}

}  // namespace
}  // namespace qov::engine
