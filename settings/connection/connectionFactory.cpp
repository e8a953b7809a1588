#include "settings/connection/connectionFactory.h"

#include <vector>

#include "platform/ado/ado_automation.h"
#include "platform/com/activation.h"
#include "settings/connection/error_log.h"
#include "settings/connection/provider_strings.h"

namespace qov::settings {
namespace {

namespace ado = platform::ado;
using platform::Variant;

struct ErrorRecord {
  std::int32_t number = 0;
  std::string source;
  std::string description;
};

// Inside a catch block: the caught error as the caller's Err object would hold it.
ErrorRecord CaughtError() {
  try {
    throw;
  } catch (const platform::ComError& e) {
    return {e.Number(), e.Source(), e.Description()};
  } catch (const ado::AdoError& e) {
    return {e.Number(), e.Source(), e.Description()};
  } catch (const std::exception& e) {
    return {platform::ErrorNumberFromHResult(platform::kEFail), "VTDAO", e.what()};
  } catch (...) {
    return {platform::ErrorNumberFromHResult(platform::kEFail), "VTDAO", "unknown failure"};
  }
}

void GravarLog(const ErrorRecord& error, const std::vector<std::string>& secrets) {
  try {
    AppendLogLine(LogFilePath(),
                  FormatLogLine(error.source, error.number, error.description, secrets));
  } catch (...) {
    // The log is a help, not a condition: the caller still gets its answer.
  }
}

}  // namespace

connectionFactory::connectionFactory() {
  Method("getConnection", 6, [this](const platform::Args& a) {
    return Variant(getConnection(a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5)));
  });
  Interface(kInterface, {"getConnection"});
}

std::shared_ptr<platform::Dispatch> connectionFactory::getConnection(
    std::string_view astrSistema, std::string_view astrPassphrase, std::string_view astrSGBD,
    std::string_view astrServidor, std::string_view astrBancoDados,
    std::string_view astrINIFileName) {
  std::string password;
  std::string connectionString;
  try {
    std::string user;
    {
      auto settings = platform::CreateObject(kAppSettingsProgId);
      settings->Call("Inicializar", {Variant(astrPassphrase), Variant(astrINIFileName)});
      settings->Call("carregarDadosConexao",
                     {Variant(std::string(astrSistema) + std::string(astrSGBD))});
      user = settings->Get("Usuario").ToString();
      password = settings->Get("Senha").ToString();
    }
    connectionString =
        BuildConnectionString(astrSGBD, astrServidor, astrBancoDados, user, password);
    auto connection = std::make_shared<ado::Connection>();
    connection->SetCursorLocation(ado::adUseClient);
    connection->SetConnectionTimeout(kConnectionTimeoutSeconds);
    connection->SetCommandTimeout(kCommandTimeoutSeconds);
    connection->Open(connectionString, "", "", -1);
    return std::make_shared<ado::ConnectionObject>(std::move(connection));
  } catch (...) {
    const ErrorRecord error = CaughtError();
    if (error.number != 0) {
      GravarLog(error, {password, std::string(astrPassphrase), connectionString});
    }
    return nullptr;
  }
}

}  // namespace qov::settings
