// The COM library VTDAO: the connection factory.

#include "platform/com/server/com_server.h"
#include "settings/connection/connectionFactory.h"

namespace {

using qov::platform::ComClass;
using qov::platform::Construct;

constexpr ComClass kClasses[] = {
    {"VTDAO.connectionFactory", "{aafba891-3c56-4f20-aac9-8df3e1221ed9}", "connectionFactory",
     &Construct<qov::settings::connectionFactory>, "Apartment",
     &qov::settings::connectionFactory::kInterface},
};

}  // namespace

QOV_COM_SERVER(kClasses)
