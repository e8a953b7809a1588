#include "engine/script/installer_road.h"

#include <utility>

namespace qov::engine {
namespace {

TInstallerRoad& Road() {
  static TInstallerRoad road;
  return road;
}

}  // namespace

TInstallerRoad SetInstallerRoad(TInstallerRoad road) {
  return std::exchange(Road(), std::move(road));
}

const TInstallerRoad& InstallerRoad() { return Road(); }

}  // namespace qov::engine
