#include "tests/platform/msi/msi_test_package.h"

#include "platform/files/path_mapper.h"
#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_service.h"

namespace qov::platform::msi::testpkg {
namespace fs = std::filesystem;

fs::path Host(const std::string& windowsPath) {
  fs::path host;
  ToHostPath(windowsPath, host);
  return host;
}

std::string WriteProduct(const std::map<std::string, std::string>& files,
                         const std::vector<std::pair<std::string, std::string>>& properties,
                         const std::function<void(MsiDatabase&)>& moreRows) {
  fs::create_directories(Host("C:\\Source"));
  MsiDatabase db;
  if (MsiDatabase::Open(Host("C:\\Source\\product.msi"), MsiDatabase::Mode::Create, db)) {
    return {};
  }
  db.Transaction([&] {
    db.SetSummary(kPidTemplate, "Intel;1033");
    db.SetSummary(kPidRevisionNumber, kPackageCode);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"ProductCode", kProductCode},
                                                          {"ProductName", "Acme App"},
                                                          {"ProductVersion", "1.2.3"},
                                                          {"Manufacturer", "Acme"},
                                                          {"ProductLanguage", "1033"}}) {
      db.SetProperty(name, value);
    }
    for (const auto& [name, value] : properties) db.SetProperty(name, value);
    db.Put("Directory", {"TARGETDIR", "", "SourceDir"});
    db.Put("Directory", {"ProgramFilesFolder", "TARGETDIR", "."});
    db.Put("Directory", {"AcmeDir", "ProgramFilesFolder", "Acme"});
    db.Put("Directory", {"INSTALLDIR", "AcmeDir", "APP|Acme App"});
    db.Put("Directory", {"DataDir", "INSTALLDIR", "Data"});
    db.Put("Directory", {"ProgramMenuFolder", "TARGETDIR", "."});
    db.Put("Feature", {"Complete", "", "Acme App", "", "1", "1", "INSTALLDIR", "0"});
    int sequence = 0;
    const std::string firstFile = files.empty() ? std::string() : files.begin()->first;
    db.Put("Component",
           {"Files", "{00000000-0000-0000-0000-000000000001}", "INSTALLDIR", "0", "", firstFile});
    for (const auto& [key, content] : files) {
      db.Put("File", {key, "Files", key, std::to_string(content.size()), "", "", "0",
                      std::to_string(++sequence)});
    }
    db.Put("Component",
           {"Settings", "{00000000-0000-0000-0000-000000000002}", "INSTALLDIR", "0", "", ""});
    db.Put("Registry", {"Reg1", "-1", "Software\\Acme\\App", "Path", "[INSTALLDIR]", "Settings"});
    db.Put("Registry", {"Reg2", "-1", "Software\\Acme\\App", "Count", "#7", "Settings"});
    db.Put("Registry", {"Reg3", "-1", "Software\\Acme\\App", "Secret", "[SECRET]", "Settings"});
    db.Put("IniFile",
           {"Ini1", "acme.ini", "INSTALLDIR", "Main", "Home", "[INSTALLDIR]", "0", "Settings"});
    db.Put("Environment", {"Env1", "ACME_HOME", "[INSTALLDIR]", "Settings"});
    db.Put("Component", {"Data", "{00000000-0000-0000-0000-000000000003}", "DataDir", "0",
                         "A00000001=\"TRUE\"", ""});
    db.Put("CreateFolder", {"DataDir", "Data"});
    db.Put("Component",
           {"Menu", "{00000000-0000-0000-0000-000000000004}", "ProgramMenuFolder", "0", "", ""});
    db.Put("Shortcut",
           {"Sc1", "ProgramMenuFolder", "ACME~1|Acme App", "Menu", "[#" + firstFile + "]", "/run",
            "Starts Acme", "", "", "0", "1", "INSTALLDIR"});
    for (const char* component : {"Files", "Settings", "Data", "Menu"}) {
      db.Put("FeatureComponents", {"Complete", component});
    }
    db.Put("Media", {"1", std::to_string(sequence), "", "product.zip", "", ""});
    if (moreRows) moreRows(db);
  });
  CabinetWriter cabinet;
  cabinet.Create(Host("C:\\Source\\product.zip"));
  for (const auto& [key, content] : files) cabinet.Add(key, content);
  cabinet.Close();
  return "C:\\Source\\product.msi";
}

std::string WritePatch(const std::map<std::string, std::string>& files) {
  fs::create_directories(Host("C:\\Patch"));
  MsiDatabase db;
  if (MsiDatabase::Open(Host("C:\\Patch\\product.msp"), MsiDatabase::Mode::Create, db)) {
    return {};
  }
  int sequence = 0;
  db.Transaction([&] {
    db.SetProperty("TargetProductCode", kProductCode);
    db.SetProperty("ProductVersion", "1.2.4");
    for (const auto& [key, content] : files) {
      db.Put("File", {key, "Files", key, std::to_string(content.size()), "", "", "0",
                      std::to_string(++sequence)});
    }
    db.Put("Media", {"1", std::to_string(sequence), "", "patch.zip", "", ""});
  });
  CabinetWriter cabinet;
  cabinet.Create(Host("C:\\Patch\\patch.zip"));
  for (const auto& [key, content] : files) cabinet.Add(key, content);
  cabinet.Close();
  return "C:\\Patch\\product.msp";
}

namespace {

int Handle(void* context, std::uint32_t type, const char* message) {
  auto* recorder = static_cast<Recorder*>(context);
  const std::uint32_t kind = type & 0xFF000000u;
  recorder->messages.emplace_back(kind, message);
  if (kind == kInstallMessageError) return recorder->errorAnswer;
  if (kind == kInstallMessageActionData) {
    ++recorder->actionData;
    if (recorder->onActionData) recorder->onActionData(recorder->actionData);
    if (recorder->cancelAtActionData && recorder->actionData >= recorder->cancelAtActionData) {
      return kIdCancel;
    }
  }
  return kIdOk;
}

}  // namespace

void Recorder::Install() { MsiSetExternalUI(Handle, 0xFFFFFFFFu, this); }
void Recorder::Uninstall() { MsiSetExternalUI(nullptr, 0, nullptr); }

std::vector<std::string> Recorder::Of(std::uint32_t kind) const {
  std::vector<std::string> out;
  for (const auto& [k, text] : messages) {
    if (k == kind) out.push_back(text);
  }
  return out;
}

}  // namespace qov::platform::msi::testpkg
