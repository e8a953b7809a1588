#pragma once
// VTDAO.connectionFactory: an open ADO connection to the SQL Server or DB2 database whose user and
// password a settings file keeps (read through Configuration.AppSettings, created by ProgID).
// It never raises: a failure is one line in the error log and the caller gets Nothing.

#include <memory>
#include <string>
#include <string_view>

#include "platform/com/dispatch.h"

namespace qov::settings {

inline constexpr const char* kAppSettingsProgId = "Configuration.AppSettings";
inline constexpr int kConnectionTimeoutSeconds = 600;
inline constexpr int kCommandTimeoutSeconds = 600;

class connectionFactory : public platform::DispatchObject {
 public:
  static constexpr platform::ComInterface kInterface{
      "{fe0b3afb-4045-4b03-85be-f7e52222bebc}", "_connectionFactory",
      "{ef842221-faac-436c-aade-e2cb8dc1a261}", "2.0"};

  connectionFactory();

  // The open connection object, or null after logging the failure.
  std::shared_ptr<platform::Dispatch> getConnection(std::string_view astrSistema,
                                                    std::string_view astrPassphrase,
                                                    std::string_view astrSGBD,
                                                    std::string_view astrServidor,
                                                    std::string_view astrBancoDados,
                                                    std::string_view astrINIFileName);
};

}  // namespace qov::settings
