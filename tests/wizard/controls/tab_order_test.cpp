// The order Tab walks a page in: by TabOrder within each parent, whatever order the file keeps.

#include "wizard/controls/tab_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

using namespace testing;

// Builds a TFormModel from a hand-made page and checks the order of controls that TabChain yields.
// Names maps the chain to control names so that each row's expectation reads as a plain list.
// PageOf wraps the controls in a TPoolTemplate page. The rows show siblings sorted by TabOrder and
// a container's children taking the container's place in the order. Controls without TabStop and
// labels are left out, and controls without a TabOrder come after the ordered ones, in file order.
std::vector<std::string> Names(const TFormObject& page) {
  const auto model = TFormModel::Build(page, {});
  std::vector<std::string> names;
  for (const TDialogComponent* c : TabChain(*model)) names.push_back(c->Name());
  return names;
}

TFormObject PageOf(std::vector<TFormObject> controls) {
  return Obj("TPoolTemplate", "Page", {}, std::move(controls));
}

TEST(TabOrder, Chain_FollowsTabOrderWithinEachParent) {
  const struct {
    const char* why;
    TFormObject page;
    std::vector<std::string> chain;
  } cases[] = {
      {"the file's order is not the tab order",
       PageOf({Obj("TAeroPngButton", "pngHelp", {P("TabOrder", 2)}),
               Obj("TButton", "btnNext", {P("TabOrder", 1)}),
               Obj("TRzCheckBox", "chkAccept", {P("TabOrder", 0)})}),
       {"chkAccept", "btnNext", "pngHelp"}},
      {"a container's controls follow it, by their own order; the container without TabStop is "
       "not in the chain",
       PageOf({Obj("TButton", "btnLast", {P("TabOrder", 1)}),
               Obj("TGroupBox", "grpOptions", {P("TabOrder", 0)},
                   {Obj("TRzRadioButton", "optB", {P("TabOrder", 1)}),
                    Obj("TRzRadioButton", "optA", {P("TabOrder", 0)})})}),
       {"optA", "optB", "btnLast"}},
      {"no TabStop: left out; a label is never in it",
       PageOf({Obj("TEdit", "edtName", {P("TabOrder", 1)}),
               Obj("TButton", "btnSkip", {P("TabOrder", 0), B("TabStop", false)}),
               Obj("TLabel", "lblName", {})}),
       {"edtName"}},
      {"a control the file gives no TabOrder comes after the others, in file order",
       PageOf({Obj("TEdit", "edtFirstInFile", {}), Obj("TEdit", "edtOrdered", {P("TabOrder", 0)}),
               Obj("TEdit", "edtSecondInFile", {})}),
       {"edtOrdered", "edtFirstInFile", "edtSecondInFile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // In the container row, grpOptions sorts before btnLast, so optA and optB, at 0 and 1, come
    // first; grpOptions itself is absent from the chain.
    EXPECT_EQ(Names(c.page), c.chain);
  }
}

}  // namespace
}  // namespace qov::wizard
