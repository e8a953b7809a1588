#include "platform/iis/metabase.h"

#include <cstdint>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "platform/core/replace_file.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/iis/app_host_config.h"
#include "platform/iis/iis_secret.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {

namespace {

constexpr std::string_view kSource = "IISNamespace";
constexpr std::string_view kServerStateStarted = "2";
constexpr std::string_view kServerStateStopped = "4";
constexpr std::string_view kServerStatePaused = "6";

[[noreturn]] void Fail(HResult hr, const std::string& what) {
  throw ComError(hr, ErrorNumberFromHResult(hr), std::string(kSource), what);
}

std::filesystem::path StoreFile() {
  ScopedFsRedirectionOff off;
  std::filesystem::path host;
  WinError error = ToHostPath(kMetaBasePath, host);
  if (error != kErrorSuccess) Fail(HResultFromWin32(error), "The metabase has no place here");
  return host;
}

std::string ParentOf(std::string_view location) {
  std::size_t slash = location.rfind('/');
  return slash == std::string_view::npos || slash == 0 ? std::string()
                                                       : std::string(location.substr(0, slash));
}

std::string LastPart(std::string_view location) {
  std::size_t slash = location.rfind('/');
  return std::string(slash == std::string_view::npos ? location : location.substr(slash + 1));
}

bool IsBelow(std::string_view location, std::string_view parent) {
  return location.size() > parent.size() + 1 && location[parent.size()] == '/' &&
         AsciiEqualsIgnoringCase(location.substr(0, parent.size()), parent);
}

// The metabase file, loaded for one operation.
class Store {
 public:
  static Store Load() {
    Store store;
    store.file_ = StoreFile();
    std::error_code ec;
    if (!std::filesystem::exists(store.file_, ec)) {
      store.LayOutDefault();
      return store;
    }
    std::ifstream in(store.file_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    pugi::xml_parse_result parsed = store.doc_.load_buffer(text.data(), text.size());
    if (!parsed || std::string_view(store.doc_.document_element().name()) != "MetaBase") {
      Fail(kEMetaBaseDamaged,
           "The metabase " + store.file_.string() + " is damaged" +
               (parsed ? std::string() : std::string(": ") + parsed.description()));
    }
    return store;
  }

  pugi::xml_node Find(std::string_view location) const {
    for (pugi::xml_node node : doc_.document_element().children()) {
      if (AsciiEqualsIgnoringCase(node.attribute("Location").value(), location)) return node;
    }
    return {};
  }

  std::vector<pugi::xml_node> Children(std::string_view location) const {
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node node : doc_.document_element().children()) {
      std::string_view child = node.attribute("Location").value();
      if (IsBelow(child, location) &&
          child.find('/', location.size() + 1) == std::string_view::npos) {
        children.push_back(node);
      }
    }
    return children;
  }

  pugi::xml_node Add(std::string_view location, std::string_view cls) {
    pugi::xml_node node = doc_.document_element().append_child(std::string(cls).c_str());
    node.append_attribute("Location") = std::string(location).c_str();
    return node;
  }

  // The keys at `location` and, with `tree`, below it, in store order.
  std::vector<pugi::xml_node> Scope(std::string_view location, bool tree) const {
    std::vector<pugi::xml_node> keys;
    for (pugi::xml_node node : doc_.document_element().children()) {
      std::string_view at = node.attribute("Location").value();
      if (AsciiEqualsIgnoringCase(at, location) || (tree && IsBelow(at, location)))
        keys.push_back(node);
    }
    return keys;
  }

  pugi::xml_node Top() const { return doc_.document_element(); }

  void RemoveTree(std::string_view location) {
    std::vector<pugi::xml_node> doomed;
    for (pugi::xml_node node : doc_.document_element().children()) {
      std::string_view at = node.attribute("Location").value();
      if (AsciiEqualsIgnoringCase(at, location) || IsBelow(at, location)) doomed.push_back(node);
    }
    for (pugi::xml_node node : doomed) doc_.document_element().remove_child(node);
  }

  static Store Fresh() {
    Store store;
    store.LayOutDefault();
    return store;
  }

  std::string Text() const {
    std::ostringstream out;
    doc_.save(out, "  ");
    return out.str();
  }

  void Commit() {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    ec = ReplaceFileContents(file_, Text(), std::nullopt, ToWindowsPath(file_));
    if (ec) Fail(HResultFromWin32(kErrorWriteFault), "Cannot write the metabase: " + ec.message());
  }

 private:
  void LayOutDefault() {
    doc_.append_child("MetaBase");
    std::string computer = CurrentOsProfile(MachineRegistry()).computerName;
    pugi::xml_node service = Add("/LM/W3SVC", "IIsWebService");
    service.append_attribute("AnonymousUserName") = ("IUSR_" + computer).c_str();
    service.append_attribute("ServerState") = std::string(kServerStateStarted).c_str();
    pugi::xml_node site = Add("/LM/W3SVC/1", "IIsWebServer");
    site.append_attribute("ServerComment") = "Default Web Site";
    site.append_attribute("ServerBindings") = ":80:";
    site.append_attribute("ServerState") = std::string(kServerStateStarted).c_str();
    pugi::xml_node root = Add("/LM/W3SVC/1/ROOT", "IIsWebVirtualDir");
    root.append_attribute("Path") = "C:\\Inetpub\\wwwroot";
    root.append_attribute("AccessRead") = "TRUE";
    Add("/LM/W3SVC/AppPools", "IIsApplicationPools");
    Add("/LM/W3SVC/AppPools/DefaultAppPool", "IIsApplicationPool");
  }

  std::filesystem::path file_;
  pugi::xml_document doc_;
};

std::string ValueText(const Variant& value) {
  if (value.Type() == VarType::Bool) return value.RawBool() ? "TRUE" : "FALSE";
  return value.ToString();
}

class AdsiObject : public DispatchObject {
 public:
  // `creator`: for a new object, the object whose Create made it.
  AdsiObject(std::string location, std::string cls, bool isNew, std::string creator = {})
      : location_(std::move(location)),
        class_(std::move(cls)),
        creator_(std::move(creator)),
        new_(isNew) {
    PropertyGet("Name", [this] { return Variant(LastPart(location_)); });
    PropertyGet("Class", [this] { return Variant(class_); });
    Method("GetObject", 2, [this](const Args& a) { return Variant(Open(a.Text(0), a.Text(1))); });
    Method("Create", 2, [this](const Args& a) {
      return Variant(std::shared_ptr<Dispatch>(
          std::make_shared<AdsiObject>(ChildLocation(a.Text(1)), a.Text(0), true, location_)));
    });
    Method("Delete", 2, [this](const Args& a) {
      Delete(a.Text(0), a.Text(1));
      return Variant();
    });
    Method("Get", 1, [this](const Args& a) { return Variant(GetProperty(a.Text(0))); });
    Method("Put", 2, [this](const Args& a) {
      PutProperty(a.Text(0), ValueText(a.At(1)));
      return Variant();
    });
    Method("SetInfo", 0, [this](const Args&) {
      SetInfo();
      return Variant();
    });
    Method("_NewEnum", 0, [this](const Args&) { return Variant(Enumerate()); });
    Method("Start", 0, [this](const Args&) { return SetState(kServerStateStarted); });
    Method("Stop", 0, [this](const Args&) { return SetState(kServerStateStopped); });
    Method("Pause", 0, [this](const Args&) { return SetState(kServerStatePaused); });
    Method("Continue", 0, [this](const Args&) { return SetState(kServerStateStarted); });
    Method("EnableWebServiceExtension", 1, [this](const Args& a) {
      AddLine("WebSvcExtRestrictionList", "1," + a.Text(0));
      return Variant();
    });
    Method("EnableExtensionFile", 1, [this](const Args& a) {
      AddLine("WebSvcExtRestrictionList", "1," + a.Text(0));
      return Variant();
    });
    Method("AppCreate2", 1, [this](const Args& a) {
      PutProperty("AppIsolated", std::to_string(a.Long(0)));
      PutProperty("AppRoot", location_);
      return Variant();
    });
  }

  std::shared_ptr<Dispatch> Open(std::string_view cls, std::string_view name) const {
    Store store = Store::Load();
    std::string location = ChildLocation(name);
    pugi::xml_node node = store.Find(location);
    if (!node || !AsciiEqualsIgnoringCase(node.name(), cls)) {
      Fail(kEAdsPathNotFound, "No " + std::string(cls) + " at " + location);
    }
    return std::make_shared<AdsiObject>(node.attribute("Location").value(), node.name(), false);
  }

 private:
  std::string ChildLocation(std::string_view name) const {
    if (name.empty() || name.find('/') == 0) Fail(kEInvalidArg, "Invalid name");
    return location_ + "/" + std::string(name);
  }

  pugi::xml_node Existing(const Store& store) const {
    pugi::xml_node node = store.Find(location_);
    if (!node) Fail(kEAdsPathNotFound, "No object at " + location_);
    return node;
  }

  void Delete(std::string_view cls, std::string_view name) {
    Store store = Store::Load();
    std::string location = ChildLocation(name);
    pugi::xml_node node = store.Find(location);
    if (!node || !AsciiEqualsIgnoringCase(node.name(), cls)) {
      Fail(kEAdsPathNotFound, "No " + std::string(cls) + " at " + location);
    }
    store.RemoveTree(location);
    store.Commit();
  }

  std::string GetProperty(std::string_view name) const {
    std::string key = AsciiEqualsIgnoringCase(name, "Status") ? "ServerState" : std::string(name);
    if (IsIisSecretProperty(key)) Fail(kEAdsPropertyNotFound, "The password cannot be read");
    for (const auto& [pendingName, value] : pending_) {
      if (AsciiEqualsIgnoringCase(pendingName, key)) return value;
    }
    Store store = Store::Load();
    for (std::string at = location_; !at.empty(); at = ParentOf(at)) {
      pugi::xml_node node = store.Find(at);
      if (!node) continue;
      for (pugi::xml_attribute attribute : node.attributes()) {
        if (AsciiEqualsIgnoringCase(attribute.name(), key) &&
            std::string_view(attribute.name()) != "Location") {
          return attribute.value();
        }
      }
    }
    Fail(kEAdsPropertyNotFound, "The property " + key + " was not found");
  }

  void PutProperty(std::string_view name, std::string value) {
    if (!IsXmlName(name) || AsciiEqualsIgnoringCase(name, "Location")) {
      Fail(kEAdsPropertyNotFound, "No property " + std::string(name));
    }
    if (IsIisSecretProperty(name)) value = HashIisSecret(value);
    for (auto& [pendingName, pendingValue] : pending_) {
      if (AsciiEqualsIgnoringCase(pendingName, name)) {
        pendingValue = std::move(value);
        return;
      }
    }
    pending_.emplace_back(std::string(name), std::move(value));
  }

  void AddLine(std::string_view name, const std::string& line) {
    std::string current;
    try {
      current = GetProperty(name);
    } catch (const ComError&) {
    }
    std::istringstream lines(current);
    for (std::string each; std::getline(lines, each);) {
      if (AsciiEqualsIgnoringCase(each, line)) return;
    }
    PutProperty(name, current.empty() ? line : current + "\n" + line);
  }

  void SetInfo() {
    Store store = Store::Load();
    pugi::xml_node node = store.Find(location_);
    if (!node) {
      if (!new_) Fail(kEAdsPathNotFound, "No object at " + location_);
      // Keys between the creator and the new one ("Root" of "Root/docs") need not exist, as in
      // the metabase; the creator must still be there.
      if (!store.Find(creator_)) Fail(kEAdsPathNotFound, "No parent for " + location_);
      node = store.Add(location_, class_);
    }
    for (const auto& [name, value] : pending_) {
      pugi::xml_attribute attribute;
      for (pugi::xml_attribute each : node.attributes()) {
        if (AsciiEqualsIgnoringCase(each.name(), name)) attribute = each;
      }
      if (!attribute) attribute = node.append_attribute(name.c_str());
      attribute.set_value(value.c_str());
    }
    store.Commit();
    pending_.clear();
    new_ = false;
  }

  Variant SetState(std::string_view state) {
    Store store = Store::Load();
    pugi::xml_node node = Existing(store);
    if (!AsciiEqualsIgnoringCase(node.name(), "IIsWebServer")) {
      Fail(kDispEMemberNotFound, "Only a web server starts and stops");
    }
    pugi::xml_attribute attribute = node.attribute("ServerState");
    if (!attribute) attribute = node.append_attribute("ServerState");
    attribute.set_value(std::string(state).c_str());
    store.Commit();
    return Variant();
  }

  std::shared_ptr<Dispatch> Enumerate() const;

  std::string location_;
  std::string class_;
  std::string creator_;
  bool new_;
  std::vector<std::pair<std::string, std::string>> pending_;
};

// IEnumVARIANT's shape: Next() gives each child once, then Nothing.
class AdsiEnumerator : public DispatchObject {
 public:
  explicit AdsiEnumerator(std::vector<std::shared_ptr<Dispatch>> items) : items_(std::move(items)) {
    Method("Next", 0, [this](const Args&) {
      if (next_ >= items_.size()) return Variant::Nothing();
      return Variant(items_[next_++]);
    });
  }

 private:
  std::vector<std::shared_ptr<Dispatch>> items_;
  std::size_t next_ = 0;
};

std::shared_ptr<Dispatch> AdsiObject::Enumerate() const {
  Store store = Store::Load();
  std::vector<std::shared_ptr<Dispatch>> items;
  for (pugi::xml_node node : store.Children(location_)) {
    items.push_back(
        std::make_shared<AdsiObject>(node.attribute("Location").value(), node.name(), false));
  }
  return std::make_shared<AdsiEnumerator>(std::move(items));
}

bool IsThisMachine(std::string_view host) {
  if (AsciiEqualsIgnoringCase(host, "localhost") || host == "." || host == "127.0.0.1") {
    return true;
  }
  return AsciiEqualsIgnoringCase(host, CurrentOsProfile(MachineRegistry()).computerName);
}

class IisNamespace : public DispatchObject {
 public:
  IisNamespace() {
    Method("GetObject", 2, [](const Args& a) {
      std::string path = a.Text(1);
      std::size_t slash = path.find('/');
      std::string host = path.substr(0, slash);
      if (!IsThisMachine(host)) {
        // The RPC server is unavailable.
        Fail(HResultFromWin32(1722), "The machine " + host + " cannot be reached");
      }
      if (slash == std::string::npos) Fail(kEAdsPathNotFound, "No object at " + path);
      std::string rest = path.substr(slash + 1);
      std::size_t cut = rest.rfind('/');
      std::string parent = cut == std::string::npos ? "" : "/" + rest.substr(0, cut);
      std::string name = cut == std::string::npos ? rest : rest.substr(cut + 1);
      AdsiObject machine("/LM" + parent, "IIsComputer", false);
      return Variant(machine.Open(a.Text(0), name));
    });
  }
};

}  // namespace

bool IisInstalled() {
  RegValue value;
  return MachineRegistry().QueryValue(RegRoot::LocalMachine, kInetStpKey, "MajorVersion", value,
                                      kKeyWow64_64Key) == kErrorSuccess;
}

std::shared_ptr<Dispatch> CreateIisNamespace() {
  if (!IisInstalled()) {
    throw ComError(kErrCantCreateObject, std::string(kSource));
  }
  return std::make_shared<IisNamespace>();
}

std::string MetaBaseKeys(std::string_view location, bool tree) {
  const Store store = Store::Load();
  std::ostringstream text;
  for (pugi::xml_node key : store.Scope(location, tree)) {
    key.print(text, "", pugi::format_raw, pugi::encoding_utf8);
  }
  return text.str();
}

void RestoreMetaBaseKeys(std::string_view location, bool tree, std::string_view saved) {
  pugi::xml_document keys;
  if (!saved.empty() &&
      !keys.load_buffer(saved.data(), saved.size(), pugi::parse_default, pugi::encoding_utf8)) {
    Fail(kEMetaBaseDamaged, "The saved metabase keys are damaged");
  }
  Store store = Store::Load();
  const std::vector<pugi::xml_node> now = store.Scope(location, tree);
  if (now.empty() && !keys.first_child()) return;
  // The saved keys go where the first of those now there stands: a key changed in place keeps
  // its place in the file.
  pugi::xml_node top = store.Top();
  for (pugi::xml_node key : keys.children()) {
    if (now.empty()) {
      top.append_copy(key);
    } else {
      top.insert_copy_before(key, now.front());
    }
  }
  for (pugi::xml_node key : now) top.remove_child(key);
  store.Commit();
}

namespace {

pugi::xml_attribute OwnAttribute(pugi::xml_node key, std::string_view name) {
  for (pugi::xml_attribute attribute : key.attributes()) {
    if (AsciiEqualsIgnoringCase(attribute.name(), name) &&
        std::string_view(attribute.name()) != "Location") {
      return attribute;
    }
  }
  return {};
}

}  // namespace

bool MetaBaseHoldsOnlyDefaults() { return Store::Load().Text() == Store::Fresh().Text(); }

std::optional<std::string> MetaBaseOwnProperty(std::string_view location, std::string_view name) {
  const Store store = Store::Load();
  const pugi::xml_attribute attribute = OwnAttribute(store.Find(location), name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

void PutMetaBaseOwnProperty(std::string_view location, std::string_view name,
                            const std::optional<std::string>& value) {
  if (!IsXmlName(name) || AsciiEqualsIgnoringCase(name, "Location")) return;
  Store store = Store::Load();
  pugi::xml_node key = store.Find(location);
  if (!key) return;
  pugi::xml_attribute attribute = OwnAttribute(key, name);
  if (value) {
    if (!attribute) attribute = key.append_attribute(std::string(name).c_str());
    attribute.set_value(value->c_str());
  } else if (attribute) {
    key.remove_attribute(attribute);
  } else {
    return;
  }
  store.Commit();
}

std::string MetaBaseText() {
  std::ifstream in(StoreFile(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace qov::platform
