#pragma once

// The light demo town converted in one scale of a chosen size, for the conversion benchmarks.

#include "platform/mapcontrol/MapCore.h"
#include "testing/GeoSetBuilder.h"
#include "tilegen/core/Tmapinfoconvu.h"

#include <cmath>
#include <filesystem>

namespace bench_support {

// The demo town written under `folder`, a converter on it whose program folder is there too.
struct Town {
    explicit Town(const std::filesystem::path& folder) : loaded(load(map, folder)), conv(&map) {
        conv.ExeDir = folder / "town-bin";
        std::filesystem::create_directories(conv.ExeDir);
        conv.Params.Name = "Город";
        conv.Params.Prefix = "town";
        conv.Params.ZoomMax = map.Zoom();
    }

    // ZoomMax that cuts the map's one scale into about `tiles` tiles: the tile count goes with the
    // square of the pixels across, which go inversely with the zoom.
    void cutInto(int tiles) {
        conv.Params.ScalesCount = 1;
        for (int pass = 0; pass < 6; ++pass) {
            conv.CountFiles();
            if (conv.Params.FilesCount <= 0) {
                conv.Params.ZoomMax /= 4;
                continue;
            }
            conv.Params.ZoomMax *= std::sqrt(static_cast<double>(conv.Params.FilesCount) / tiles);
        }
        conv.CountFiles();
    }

    platform::mapcontrol::MapCore map;
    bool loaded; // before the converter, which measures the map when it is made
    tilegen::TMapInfoConv conv;

private:
    static bool load(platform::mapcontrol::MapCore& map, const std::filesystem::path& folder) {
        map.GeoSet(
            testing_support::writeGeoSet(folder / "town", "town.gst", testing_support::demoTown()).string());
        return true;
    }
};

} // namespace bench_support
