#pragma once

#include "platform/mapcontrol/LayerData.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::mapcontrol::detail {

struct LoadedLayer {
    std::shared_ptr<LayerData> data;
    bool visible = true;
};

// A GeoSet with its tables read into memory, ready to replace what the control shows.
struct LoadedMap {
    std::string title;
    std::vector<LoadedLayer> layers; // [0] is layer 1
    std::optional<double> zoom;      // the GeoSet's own, else the control fits the bounds
    std::optional<PointD> center;
    double metresPerZoomUnit = 1609.344;
    double mapUnitsPerMetre = 1;
};

// Reads the GeoSet file and every table it names. Raises MapError naming the file and the reason.
LoadedMap loadGeoSet(const std::filesystem::path& path);

} // namespace platform::mapcontrol::detail
