// The class table, property texts, the component model and the widgets built from it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "tests/wizard/forms/form_fixture.h"
#include "wizard/controls/class_table.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/controls/widget_factory.h"

namespace qov::wizard {
namespace {

using namespace testing;

// The only handler names the forms may refer to; any other name fails the build. std::less<>
// allows lookups without building a std::string.
const std::set<std::string, std::less<>> kHandlers = {"Button1Click", "Edit1Change",
                                                      "CheckBox1Click", "Label1Click"};

TEST(ClassTableTest, EveryDialogClass_IsRegisteredWithItsAncestry) {
  // Exactly 44 classes are registered. Each one must descend from TComponent and carry Tag.
  ASSERT_EQ(RegisteredDialogClasses().size(), 44u);
  for (const std::string& name : RegisteredDialogClasses()) {
    const TClassInfo* cls = FindFormClass(name);
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_TRUE(cls->InheritsFrom("TComponent")) << name;
    EXPECT_NE(cls->FindProperty("Tag"), nullptr) << name;
  }
  // Class lookup ignores case.
  EXPECT_EQ(FindFormClass("tbutton"), FindFormClass("TButton"));
  EXPECT_EQ(FindFormClass("TForm"), nullptr);
  EXPECT_EQ(FindFormClass("TComponent"), nullptr);  // an ancestor is no loadable class
  EXPECT_TRUE(FindFormClass("TAeroBackButton")->InheritsFrom("TAeroPngButton"));
  EXPECT_TRUE(FindFormClass("TGlowLabel")->InheritsFrom("TLabel"));
  // TVistaGlass is not a control, and the view later gives it no widget.
  EXPECT_FALSE(FindFormClass("TVistaGlass")->IsControl());
  // Defaults are held as text, here "32".
  EXPECT_EQ(FindFormClass("TAeroPngImage")->FindProperty("Width")->Default, "32");
}

TEST(PropertyTextTest, StoredAndDefaultValues_ReadAsTheInspectorShowsThem) {
  const TClassInfo& button = *FindFormClass("TButton");
  const TClassInfo& check = *FindFormClass("TRzCheckBox");
  const TClassInfo& label = *FindFormClass("TLabel");
  const TClassInfo& memo = *FindFormClass("TMemo");
  // Colours keep red in the low byte, so 0x0000FF is clRed. A value with no name reads as its
  // decimal number.
  const TFormValue red = TFormValue::Integer(0x0000FF);
  const TFormValue odd = TFormValue::Integer(0x123456);
  const TFormValue anchors = TFormValue::SetOf({"akLeft", "akBottom"});
  const TFormValue yes = TFormValue::Boolean(true);
  const TFormValue cursor = TFormValue::Integer(-21);
  const TFormValue align = TFormValue::Ident("ALCLIENT");
  const struct {
    const TClassInfo& cls;
    const char* property;
    const TFormValue* stored;
    std::string text;
  } cases[] = {
      {button, "Enabled", nullptr, "True"},
      {button, "Enabled", &yes, "True"},
      {check, "Checked", nullptr, "False"},
      {check, "State", nullptr, "cbUnchecked"},
      {button, "Tag", nullptr, "0"},
      {label, "Color", nullptr, "clBtnFace"},
      {label, "Color", &red, "clRed"},
      {label, "Color", &odd, std::to_string(0x123456)},
      {button, "Anchors", nullptr, "[akLeft,akTop]"},
      {button, "Anchors", &anchors, "[akLeft,akBottom]"},
      {button, "Cursor", &cursor, "crHandPoint"},
      {button, "Align", &align, "alClient"},
      {memo, "Lines", nullptr, "(TStrings)"},
      {button, "Font", nullptr, "(TFont)"},
      {memo, "MaxLength", nullptr, "0"},
  };
  // A null stored value makes PropertyText show the class default. Sets print with no spaces, and
  // identifiers are read back in their declared case (ALCLIENT → alClient). Object-valued
  // properties show their class name in parentheses.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls.Name) + "." + c.property);
    const TPropertyInfo* info = c.cls.FindProperty(c.property);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(PropertyText(*info, c.stored), c.text);
  }
}

// Texts that convert must read back in normalised form: a $ prefix is hex ($10 → 16), colour names
// ignore case, and set spaces are dropped. 2147483647 fits in 32 bits, but 2147483648 does not. A
// set needs brackets, a char takes one character, and an object property cannot be set from text.
TEST(PropertyTextTest, TextsThatDoNotConvert_AreInvalidPropertyValues) {
  const TClassInfo& edit = *FindFormClass("TEdit");
  const struct {
    const char* property;
    const char* text;
    bool valid;
    std::string readBack;  // the text the value reads as
  } cases[] = {
      {"Enabled", "True", true, "True"},
      {"Enabled", "false", true, "False"},
      {"Enabled", "yes", false, ""},
      {"Enabled", "", false, ""},
      {"MaxLength", "12", true, "12"},
      {"MaxLength", "$10", true, "16"},
      {"MaxLength", "1.5", false, ""},
      {"MaxLength", "2147483648", false, ""},
      {"MaxLength", "2147483647", true, "2147483647"},
      {"Color", "clwindow", true, "clWindow"},
      {"Color", "255", true, "clRed"},
      {"Color", "clNoSuch", false, ""},
      {"CharCase", "ecUpperCase", true, "ecUpperCase"},
      {"CharCase", "upper", false, ""},
      {"Anchors", "[akRight, akTop]", true, "[akRight,akTop]"},
      {"Anchors", "[akNowhere]", false, ""},
      {"Anchors", "akLeft", false, ""},
      {"Text", "any text", true, "any text"},
      {"PasswordChar", "*", true, "*"},
      {"PasswordChar", "**", false, ""},
      {"Font", "(TFont)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " := " + c.text);
    const TPropertyInfo* info = edit.FindProperty(c.property);
    ASSERT_NE(info, nullptr);
    // An invalid text must throw EPropertyError with this exact message. If the call returns
    // instead, the case fails.
    if (!c.valid) {
      try {
        PropertyFromText(*info, c.text);
        ADD_FAILURE() << "converted";
      } catch (const EPropertyError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid property value.");
      }
      continue;
    }
    // A valid text converts, then prints as readBack.
    const TFormValue value = PropertyFromText(*info, c.text);
    EXPECT_EQ(PropertyText(*info, &value), c.readBack);
  }
}

TFormObject Page() {
  // The resulting model holds ten components. Panel1's three children directly follow it in file
  // order, so Button1 lands at index 4.
  return Obj(
      "TPoolTemplate", "Welcome", {P("ClientWidth", 300), P("ClientHeight", 200)},
      {Obj("TLabel", "lblTitle", Join(Bounds(10, 10, 100, 13), {P("Caption", "Hello")})),
       Obj("TEdit", "Edit1",
           Join(Bounds(10, 30, 120, 21), {P("Text", "abc"), I("OnChange", "Edit1Change")})),
       Obj("TRzCheckBox", "CheckBox1",
           Join(Bounds(10, 60, 120, 17), {I("OnClick", "CheckBox1Click")})),
       Obj("TPanel", "Panel1", Bounds(150, 10, 140, 150),
           {Obj("TButton", "Button1",
                Join(Bounds(5, 100, 75, 25),
                     {P("Caption", "Next"), P("Tag", 1), I("OnClick", "Button1Click")})),
            Obj("TRzRadioButton", "Radio1", Bounds(5, 5, 100, 17)),
            Obj("TRzRadioButton", "Radio2", Join(Bounds(5, 25, 100, 17), {B("Checked", true)}))}),
       Obj("TRzRadioButton", "Radio3", Join(Bounds(10, 90, 100, 17), {B("Checked", true)})),
       Obj("TListBox", "ListBox1",
           Join(Bounds(10, 120, 100, 60),
                {P("Items.Strings", TFormValue::StringList({"a", "b"}))})),
       Obj("TVistaGlass", "Glass", {B("GlassEnabled", true)})});
}

// One handler call, compared by value so a whole sequence can be checked at once.
struct Fired {
  std::string component, handler;
  bool operator==(const Fired&) const = default;
};

TEST(FormModelTest, Build_KeepsComponentsInFileOrderWithTheirParents) {
  const auto model = TFormModel::Build(Page(), kHandlers);
  ASSERT_EQ(model->Components().size(), 10u);
  EXPECT_EQ(model->Components()[4]->Name(), "Button1");
  // Component lookup ignores case. Only Panel1's children get a parent control; top-level controls
  // and the glass component get none.
  EXPECT_EQ(model->FindComponent("button1")->ParentControl(), model->FindComponent("Panel1"));
  EXPECT_EQ(model->FindComponent("Edit1")->ParentControl(), nullptr);
  EXPECT_EQ(model->FindComponent("Glass")->ParentControl(), nullptr);
  EXPECT_EQ(model->FindComponent("Welcome"), nullptr);  // the form is not its own component
  EXPECT_EQ(model->Form().TextValue("ClientWidth"), "300");
  EXPECT_EQ(model->FindComponent("Glass")->TextValue("GlassEnabled"), "True");
  // A property never written reads as its class default.
  EXPECT_EQ(model->FindComponent("Glass")->TextValue("SheetofGlass"), "False");
  // A dotted value the class does not publish is kept and readable.
  EXPECT_EQ(model->FindComponent("ListBox1")->TextValue("Items.Strings"), "(TStrings)");
}

// Each failure is reported by Build as EFormReadError. Property faults name the component and
// property. Names clash regardless of case, so b1 duplicates B1. alClient is not a member of
// Alignment's type, and form handlers are checked like component handlers.
TEST(FormModelTest, Build_UnknownClassHandlerOrValue_FailsAsTheLoaderDoes) {
  const struct {
    const char* what;
    TFormObject root;
    std::string message;
  } cases[] = {
      {"unknown class", Obj("TPoolTemplate", "P", {}, {Obj("TWebBrowser", "Web1")}),
       "Class TWebBrowser not found"},
      {"unknown handler",
       Obj("TPoolTemplate", "P", {}, {Obj("TButton", "B1", {I("OnClick", "DoSomething")})}),
       "Error reading B1.OnClick: Invalid property value"},
      {"string for a Boolean",
       Obj("TPoolTemplate", "P", {}, {Obj("TButton", "B1", {P("Enabled", "yes")})}),
       "Error reading B1.Enabled: Invalid property value"},
      {"enum member of no such type",
       Obj("TPoolTemplate", "P", {}, {Obj("TLabel", "L1", {I("Alignment", "alClient")})}),
       "Error reading L1.Alignment: Invalid property value"},
      {"form handler", Obj("TPoolTemplate", "P", {I("OnShow", "Nope")}),
       "Error reading P.OnShow: Invalid property value"},
      {"duplicate name", Obj("TPoolTemplate", "P", {}, {Obj("TButton", "B1"), Obj("TLabel", "b1")}),
       "A component named b1 already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TFormModel::Build(c.root, kHandlers);
      ADD_FAILURE() << "built";
    } catch (const EFormReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(FormModelTest, CodeWrites_FireTheEventsTheControlsFire) {
  const auto model = TFormModel::Build(Page(), kHandlers);
  std::vector<Fired> fired;
  // Every handler the model fires is recorded, with the component's name.
  model->EventFired = [&](TDialogComponent& c, std::string_view handler) {
    fired.push_back({c.Name(), std::string(handler)});
  };
  TDialogComponent& edit = *model->FindComponent("Edit1");
  // Writing the same text returns true for a known property but fires no event, because nothing
  // changed.
  ASSERT_TRUE(model->SetPropertyText(edit, "Text", "abc"));  // same text: no change, no event
  EXPECT_TRUE(fired.empty());
  model->SetPropertyText(edit, "Text", "new");
  EXPECT_EQ(fired, (std::vector<Fired>{{"Edit1", "Edit1Change"}}));
  fired.clear();

  TDialogComponent& check = *model->FindComponent("CheckBox1");
  // Checked and State are kept in step, and each change fires the box's click handler once, hence
  // two entries.
  model->SetPropertyText(check, "Checked", "True");
  EXPECT_EQ(check.TextValue("State"), "cbChecked");
  model->SetPropertyText(check, "State", "cbUnchecked");
  EXPECT_EQ(check.TextValue("Checked"), "False");
  EXPECT_EQ(fired,
            (std::vector<Fired>{{"CheckBox1", "CheckBox1Click"}, {"CheckBox1", "CheckBox1Click"}}));

  // A radio button turns off its siblings on the same control only.
  model->SetPropertyText(*model->FindComponent("Radio1"), "Checked", "True");
  EXPECT_EQ(model->FindComponent("Radio2")->TextValue("Checked"), "False");
  EXPECT_EQ(model->FindComponent("Radio3")->TextValue("Checked"), "True");

  // An unknown property returns false, while a bad value for a known one throws.
  EXPECT_FALSE(model->SetPropertyText(edit, "NoSuchProperty", "1"));
  EXPECT_THROW(model->SetPropertyText(edit, "Enabled", "maybe"), EPropertyError);
}

TEST(FormViewTest, Widgets_FollowTheFileAndTheModel) {
  TestApplication();
  const auto model = TFormModel::Build(Page(), kHandlers);
  TFormView view(*model);
  // The window takes the form's client size and is not shown until asked.
  EXPECT_EQ(view.Window().size(), QSize(300, 200));
  EXPECT_FALSE(view.Window().isVisible());
  auto* button = qobject_cast<QPushButton*>(view.WidgetOf(*model->FindComponent("Button1")));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Next");
  // Geometry is relative to the parent, the panel's widget, not to the window.
  EXPECT_EQ(button->geometry(), QRect(5, 100, 75, 25));
  EXPECT_EQ(button->parentWidget(), view.WidgetOf(*model->FindComponent("Panel1")));
  auto* list = qobject_cast<QListWidget*>(view.WidgetOf(*model->FindComponent("ListBox1")));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 2);
  // A non-visual component has no widget.
  EXPECT_EQ(view.WidgetOf(*model->FindComponent("Glass")), nullptr);

  // Model writes reach existing widgets straight away.
  model->SetPropertyText(*model->FindComponent("Button1"), "Enabled", "False");
  EXPECT_FALSE(button->isEnabled());
  model->SetPropertyText(*model->FindComponent("lblTitle"), "Caption", "Bye");
  EXPECT_EQ(qobject_cast<QLabel*>(view.WidgetOf(*model->FindComponent("lblTitle")))->text(), "Bye");
}

// A static text wraps its words within its box, as the system's static control does; a label only
// when it is told to.
TEST(FormViewTest, StaticText_WrapsWithinItsBox) {
  TestApplication();
  // A caption long enough to need more than one line in a 120-pixel box.
  const char* text = "Quillmere, VTDAO and Configuration, with the settings file";
  const auto model = TFormModel::Build(
      Obj("TPoolTemplate", "Page", {P("ClientWidth", 300), P("ClientHeight", 200)},
          {Obj("TStaticText", "txtDescription",
               Join(Bounds(10, 10, 120, 60), {P("Caption", text), B("AutoSize", false)})),
           Obj("TLabel", "lblOneLine",
               Join(Bounds(10, 80, 120, 16), {P("Caption", text), B("AutoSize", false)}))}),
      kHandlers);
  TFormView view(*model);
  auto* description = qobject_cast<QLabel*>(view.WidgetOf(*model->FindComponent("txtDescription")));
  ASSERT_NE(description, nullptr);
  // Both have AutoSize off. Only the static text turns on word wrap.
  EXPECT_TRUE(description->wordWrap());
  EXPECT_FALSE(
      qobject_cast<QLabel*>(view.WidgetOf(*model->FindComponent("lblOneLine")))->wordWrap());
}

// A dialog frame has no minimise or maximise button, whatever BorderIcons holds; another frame has
// the buttons BorderIcons names.
TEST(FormViewTest, WindowButtons_FollowTheBorderStyleAndIcons) {
  TestApplication();
  const struct {
    const char* why;
    Props form;
    bool minimise, maximise, close;
  } cases[] = {
      {"a dialog page with the default icons", {}, false, false, true},
      {"a dialog page that names them",
       {P("BorderIcons", TFormValue::SetOf({"biSystemMenu", "biMinimize", "biMaximize"}))},
       false,
       false,
       true},
      {"a single frame with minimise only",
       {I("BorderStyle", "bsSingle"),
        P("BorderIcons", TFormValue::SetOf({"biSystemMenu", "biMinimize"}))},
       true,
       false,
       true},
      {"a sizeable frame with no icons",
       {I("BorderStyle", "bsSizeable"), P("BorderIcons", TFormValue::SetOf({}))},
       false,
       false,
       false},
  };
  // BorderIcons is ignored for the default dialog frame, which keeps only the close button. An
  // empty icon set on a sizeable frame removes the close button too.
  for (const auto& c : cases) {
    const auto model = TFormModel::Build(Obj("TPoolTemplate", "Page", c.form, {}), kHandlers);
    TFormView view(*model);
    const Qt::WindowFlags flags = view.Window().windowFlags();
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimise) << c.why;
    EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximise) << c.why;
    EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.close) << c.why;
  }
}

// The sample pages' shape: the Back button starts disabled beside an enabled twin.
TFormObject ButtonsPage(Props formFont = {}) {
  // Both buttons carry the same caption, so TextLightness compares the same glyphs in two states.
  return Obj("TPoolTemplate", "Buttons",
             Join({P("ClientWidth", 200), P("ClientHeight", 60)}, formFont),
             {Obj("TButton", "btnBack",
                  Join(Bounds(10, 10, 75, 25), {P("Caption", "< Back"), B("Enabled", false)})),
              Obj("TButton", "btnNext", Join(Bounds(100, 10, 75, 25), {P("Caption", "< Back")}))});
}

// The lightness (r + g + b) of the darkest pixel inside a widget's frame: its text.
int TextLightness(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  // Starts at white's 765, so a widget with no pixels inside the band reads as white.
  int darkest = 3 * 255;
  // Skips a 4-pixel band on each side, so the button's frame is not taken for text.
  for (int y = 4; y < image.height() - 4; ++y) {
    for (int x = 4; x < image.width() - 4; ++x) {
      const QColor c = image.pixelColor(x, y);
      darkest = std::min(darkest, c.red() + c.green() + c.blue());
    }
  }
  return darkest;
}

TEST(FormViewTest, Enabled_ReachesTheWidgetOnLoadAndOnWrite) {
  TestApplication();
  const auto model = TFormModel::Build(ButtonsPage(), kHandlers);
  TFormView view(*model);
  TDialogComponent& back = *model->FindComponent("btnBack");
  QWidget* widget = view.WidgetOf(back);
  ASSERT_NE(widget, nullptr);
  EXPECT_FALSE(widget->isEnabled());
  EXPECT_TRUE(view.WidgetOf(*model->FindComponent("btnNext"))->isEnabled());
  // Property names in writes ignore case, like the component names.
  model->SetPropertyText(back, "Enabled", "True");
  EXPECT_TRUE(widget->isEnabled());
  model->SetPropertyText(back, "enabled", "false");
  EXPECT_FALSE(widget->isEnabled());
}

TEST(FormViewTest, DisabledButton_DrawsGreyedTextWhateverTheFontColour) {
  TestApplication();
  const struct {
    const char* what;
    Props formFont;
  } cases[] = {
      {"no font colour", {}},
      {"form font colour", {I("Font.Color", "clWindowText")}},
      {"form font colour red", {P("Font.Color", 0x0000FF)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto model = TFormModel::Build(ButtonsPage(c.formFont), kHandlers);
    TFormView view(*model);
    view.Window().show();
    const int disabled = TextLightness(view.WidgetOf(*model->FindComponent("btnBack")));
    const int enabled = TextLightness(view.WidgetOf(*model->FindComponent("btnNext")));
    // Disabled text must be lighter by more than 150 in r + g + b, whatever font colour the form
    // sets.
    EXPECT_GT(disabled, enabled + 150) << disabled << " against " << enabled;
  }
  // An enabled control keeps its font colour.
  const auto model = TFormModel::Build(ButtonsPage({P("Font.Color", 0x0000FF)}), kHandlers);
  TFormView view(*model);
  // The form's font colour 0x0000FF, red in the low byte, reaches the enabled button as pure red.
  EXPECT_EQ(view.WidgetOf(*model->FindComponent("btnNext"))->palette().color(QPalette::ButtonText),
            QColor(255, 0, 0));
}

TEST(FormViewTest, UserInput_ReachesTheModelAndTheHandlers) {
  TestApplication();
  const auto model = TFormModel::Build(Page(), kHandlers);
  TFormView view(*model);
  view.Window().show();
  std::vector<Fired> fired;
  model->EventFired = [&](TDialogComponent& c, std::string_view handler) {
    fired.push_back({c.Name(), std::string(handler)});
  };
  auto* edit = qobject_cast<QLineEdit*>(view.WidgetOf(*model->FindComponent("Edit1")));
  // Clearing by code fires a change of its own, so the list is emptied before the typing.
  edit->clear();
  fired.clear();  // clearing by code is not the user's input
  // Each typed character fires one change event, hence two Edit1 entries.
  QTest::keyClicks(edit, "xy");
  EXPECT_EQ(model->FindComponent("Edit1")->TextValue("Text"), "xy");
  QTest::mouseClick(view.WidgetOf(*model->FindComponent("Button1")), Qt::LeftButton);
  // The click lands on the box itself, so it toggles the check and fires the handler.
  QTest::mouseClick(view.WidgetOf(*model->FindComponent("CheckBox1")), Qt::LeftButton, {},
                    QPoint(6, 8));  // on the box itself
  EXPECT_EQ(model->FindComponent("CheckBox1")->TextValue("Checked"), "True");
  EXPECT_EQ(fired, (std::vector<Fired>{{"Edit1", "Edit1Change"},
                                       {"Edit1", "Edit1Change"},
                                       {"Button1", "Button1Click"},
                                       {"CheckBox1", "CheckBox1Click"}}));
  // Disabled controls take no clicks.
  fired.clear();
  // Disabling through the model makes the widget ignore the click, so no handler fires.
  model->SetPropertyText(*model->FindComponent("Button1"), "Enabled", "False");
  QTest::mouseClick(view.WidgetOf(*model->FindComponent("Button1")), Qt::LeftButton);
  EXPECT_TRUE(fired.empty());
}

TEST(FormViewTest, Pictures_PngAndJpegAreDecoded) {
  TestApplication();
  const std::string png = EncodedImage("PNG", 16, 8, QColor(255, 0, 0));
  const std::string jpeg = EncodedImage("JPG", 20, 10, QColor(0, 0, 255));
  // TImage data wraps the bytes with a picture class name through MakePictureData, while
  // TAeroPngImage takes the raw PNG bytes.
  const TFormObject root =
      Obj("TPoolTemplate", "Pics", {},
          {Obj("TImage", "Image1",
               Join(Bounds(0, 0, 16, 8),
                    {P("Picture.Data", TFormValue::Binary(MakePictureData("TPngImage", png)))})),
           Obj("TImage", "Image2",
               Join(Bounds(0, 20, 20, 10),
                    {P("Picture.Data", TFormValue::Binary(MakePictureData("TJPEGImage", jpeg)))})),
           Obj("TAeroPngImage", "Png1", {P("PngImage.Data", TFormValue::Binary(png))})});
  const auto model = TFormModel::Build(root, kHandlers);
  const QImage first = DecodePicture(*model->FindComponent("Image1"), "Picture.Data");
  EXPECT_EQ(first.size(), QSize(16, 8));
  EXPECT_EQ(first.pixelColor(3, 3), QColor(255, 0, 0));
  const QImage second = DecodePicture(*model->FindComponent("Image2"), "Picture.Data");
  EXPECT_EQ(second.size(), QSize(20, 10));
  // JPEG is compared against thresholds because its colours do not come back exact.
  EXPECT_GT(second.pixelColor(5, 5).blue(), 200);  // JPEG is lossy
  EXPECT_LT(second.pixelColor(5, 5).red(), 50);
  EXPECT_EQ(DecodePicture(*model->FindComponent("Png1"), "PngImage.Data").size(), QSize(16, 8));
  TFormView view(*model);
  const QPixmap shown =
      qobject_cast<QLabel*>(view.WidgetOf(*model->FindComponent("Image1")))->pixmap();
  EXPECT_EQ(shown.size(), QSize(16, 8));

  // Bytes that are no picture fail the load, naming the property.
  const TFormObject broken = Obj(
      "TPoolTemplate", "P", {},
      {Obj("TImage", "Image1",
           {P("Picture.Data", TFormValue::Binary(MakePictureData("TPngImage", "not a png")))})});
  // Building the model does not decode the bytes, so the failure surfaces when the view is built.
  const auto brokenModel = TFormModel::Build(broken, kHandlers);
  try {
    TFormView brokenView(*brokenModel);
    ADD_FAILURE() << "built";
  } catch (const EFormReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Error reading Image1.Picture.Data: Invalid property value");
  }
}

}  // namespace
}  // namespace qov::wizard
