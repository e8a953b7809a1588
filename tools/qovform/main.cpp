// qovform: converts a text form file into the binary form file that setups load.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/core/replace_file.h"
#include "platform/text/text.h"
#include "tools/help_switch.h"
#include "tools/qovform/form_text.h"
#include "wizard/controls/class_table.h"
#include "wizard/controls/dialog_component.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: qovform INPUT.txt OUTPUT.dfm\n";

bool ReadAll(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The first object below `object` (the page itself is always built as the page) whose class the
// wizard cannot build, or null; the page would fail when the setup loads it.
const qov::wizard::TFormObject* UnknownClass(const qov::wizard::TFormObject& object) {
  for (const auto& child : object.Children) {
    if (qov::wizard::FindFormClass(child.ClassName) == nullptr) return &child;
    if (const auto* inner = UnknownClass(child)) return inner;
  }
  return nullptr;
}

// The line of the object's header ("object Name: TClass"), 1-based; 0 when not found.
int HeaderLine(std::string_view text, const qov::wizard::TFormObject& object) {
  int line = 1;
  for (std::size_t start = 0; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view row = text.substr(start, end - start);
    if (row.find("object") != std::string_view::npos &&
        row.find(object.ClassName) != std::string_view::npos &&
        row.find(object.Name) != std::string_view::npos) {
      return line;
    }
    start = end + 1;
  }
  return 0;
}

// A whole-number property (Tag, Width, ...) given something else: the page would fail when the
// setup loads it, or read a number nobody wrote.
std::string IntegerValueFault(const qov::wizard::TFormObject& object,
                              const qov::wizard::TPropertyInfo& info,
                              const qov::wizard::TFormProperty& property) {
  using qov::wizard::TValueType;
  if (info.Kind != qov::wizard::TPropKind::Integer ||
      property.Name.find('.') != std::string::npos) {
    return {};
  }
  switch (property.Value.Type) {
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
      return {};
    default:
      break;
  }
  const std::string shown =
      property.Value.Type == TValueType::vaIdent ? " = " + property.Value.Text : "";
  return (object.Name.empty() ? object.ClassName : object.Name) + "." + property.Name + shown +
         ": " + info.Name + " takes a whole number";
}

// What the wizard would do with a property when it loads the page: a name its class does not
// publish is dropped without a word (a misspelt Caption leaves the caption empty), and an event
// naming no handler of the page form fails the page at run time.
std::string PropertyFault(const qov::wizard::TFormObject& object, bool root,
                          const qov::wizard::TFormProperty& property) {
  using qov::wizard::TPropKind;
  const qov::wizard::TClassInfo* cls =
      root ? &qov::wizard::DialogFormClass() : qov::wizard::FindFormClass(object.ClassName);
  if (cls == nullptr) return {};  // the class itself is refused after the reading
  const std::string& name = property.Name;
  const std::size_t dot = name.find('.');
  const std::string head = name.substr(0, dot);
  const qov::wizard::TPropertyInfo* info = cls->FindProperty(head);
  const std::string owner = (object.Name.empty() ? object.ClassName : object.Name) + " (" +
                            (root ? std::string("the page") : object.ClassName) + ")";
  if (info == nullptr) {
    return owner + " has no property " + head + " (tools/qovform/README.md lists the classes)";
  }
  if (dot != std::string::npos && info->Kind != TPropKind::Class) {
    return owner + ": " + head + " holds no properties of its own (" + name + ")";
  }
  if (info->Kind == TPropKind::Event && property.Value.Type == qov::wizard::TValueType::vaIdent) {
    const auto& handlers = qov::wizard::PublishedHandlerNames();
    const bool known = std::any_of(handlers.begin(), handlers.end(), [&](const std::string& h) {
      return qov::platform::AsciiEqualsIgnoringCase(h, property.Value.Text);
    });
    if (!known) {
      return object.Name + "." + name + " = " + property.Value.Text +
             ": the page form has no such handler (tools/qovform/README.md lists them)";
    }
  }
  return IntegerValueFault(object, *info, property);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::cout << kUsage;
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cerr << "qovform: unknown option " << argv[i] << "\n";
      return 2;
    }
  }
  if (argc != 3) {
    if (argc > 3) {
      std::cerr << "qovform: unexpected argument " << argv[3] << "\n";
    } else {
      std::cerr << "qovform: " << (argc == 1 ? "INPUT.txt" : "OUTPUT.dfm")
                << " is missing (see qovform --help)\n";
    }
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  std::string text;
  if (!ReadAll(input, text)) {
    std::cerr << "qovform: cannot read " << input.string() << "\n";
    return 1;
  }
  std::string form;
  try {
    const qov::wizard::TFormObject root =
        qov::tools::ParseFormText(text, input.string(), PropertyFault);
    if (const auto* unknown = UnknownClass(root)) {
      std::cerr << input.string() << ":" << HeaderLine(text, *unknown)
                << ": the wizard has no class " << unknown->ClassName
                << " (tools/qovform/README.md lists the classes)\n";
      return 1;
    }
    form = qov::tools::ConvertFormText(text, input.string());
  } catch (const qov::tools::EFormTextError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // Written beside the target and renamed over it, so a failed run never leaves half a form.
  if (const std::error_code error = qov::platform::ReplaceFileContents(output, form)) {
    std::cerr << "qovform: cannot write " << output.string() << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
