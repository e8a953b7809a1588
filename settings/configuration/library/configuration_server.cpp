// The COM library Configuration: its two creatable classes.

#include "platform/com/server/com_server.h"
#include "settings/configuration/AppSettings.h"
#include "settings/configuration/DadosConexao.h"

namespace {

using qov::platform::ComClass;
using qov::platform::Construct;

constexpr ComClass kClasses[] = {
    {"Configuration.AppSettings", "{90127939-9a7c-4c7f-82ed-656eb30d6d84}", "AppSettings",
     &Construct<qov::settings::AppSettings>, "Apartment", &qov::settings::AppSettings::kInterface},
    {"Configuration.DadosConexao", "{33e8056c-079b-4ff6-93a7-d97ad851158d}", "DadosConexao",
     &Construct<qov::settings::DadosConexao>, "Apartment",
     &qov::settings::DadosConexao::kInterface},
};

}  // namespace

QOV_COM_SERVER(kClasses)
