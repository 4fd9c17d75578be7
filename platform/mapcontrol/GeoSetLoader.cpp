#include "platform/mapcontrol/GeoSetLoader.h"

namespace platform::mapcontrol::detail {

LoadedMap loadGeoSet(const std::filesystem::path& path) {
    throw MapError("Cannot load GeoSet " + path.string() + ": not available yet");
}

} // namespace platform::mapcontrol::detail
