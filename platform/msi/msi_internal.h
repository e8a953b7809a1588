#pragma once
// What the installer service's files share inside the stand-in: the messages to the external
// handler and the log, and where a product's registration lives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msi/msi_service.h"
#include "platform/registry/registry.h"

namespace qov::platform::msi::detail {

// Sends the session's messages to the external handler (filtered) and to the log, each with the
// values of hidden properties masked.
class Messenger {
 public:
  Messenger();
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  void AddSecret(std::string_view value);
  std::string Scrub(std::string_view text) const;
  // The handler's answer; 0 when no handler takes the message.
  int Send(std::uint32_t messageType, std::string_view text);
  void Log(std::string_view line);

 private:
  InstallUiHandler handler_ = nullptr;
  std::uint32_t filter_ = 0;
  void* context_ = nullptr;
  std::uint32_t logMode_ = 0;
  std::string logFile_;
  std::vector<std::string> secrets_;
};

// "HH:MM:SS" and "YYYYMMDD" of the local time now, as the installer writes them.
std::string ClockText();
std::string DateText();

// Where a product is registered.
struct ProductPlace {
  bool perMachine = true;
  std::string sid;  // "S-1-5-18" for the machine, else the user's SID
};

inline constexpr std::string_view kMachineSid = "S-1-5-18";
inline constexpr std::string_view kInstallerKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::uint32_t kInstallerView = kKeyWow64_64Key;

ProductPlace PlaceFor(bool perMachine);
RegRoot ProductsRoot(const ProductPlace& place);
std::string ProductsKey(const ProductPlace& place, std::string_view productCode);
std::string InstallPropertiesKey(const ProductPlace& place, std::string_view productCode);
std::string ComponentKey(const ProductPlace& place, std::string_view componentId);
// Where the product is registered, machine first; nothing when it is not, or when the store
// cannot be read: then `error` (when given) receives why, and the product may well be there.
std::optional<ProductPlace> FindProduct(const Registry& registry, std::string_view productCode,
                                        WinError* error = nullptr);

}  // namespace qov::platform::msi::detail
