#pragma once

#include "platform/mapcontrol/LayerData.h"
#include "platform/mapcontrol/MapObjects.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::mapcontrol::detail {

struct LayerEntry {
    explicit LayerEntry(std::shared_ptr<const LayerData> layerData, bool shown)
        : data(std::move(layerData)), visible(shown) {}
    std::shared_ptr<const LayerData> data;
    std::atomic<bool> visible;
};

// How zoom, centre and pixels relate; copied out under the lock for every conversion and drawing.
struct View {
    double zoom = 10;
    double centerX = 0;
    double centerY = 0;
    int width = 768;
    int height = 768;
    // Map units in one metre of the zoom's distance unit: 1 for a map in metres, 1/(metres of
    // one degree of longitude at the reference latitude) for a map in degrees.
    double mapUnitsPerMetre = 1;
    double metresPerZoomUnit = 1609.344;

    double pixelsPerMapUnit() const { return width / (zoom * metresPerZoomUnit * mapUnitsPerMetre); }
    void mapToScreen(double mx, double my, double& sx, double& sy) const {
        const double s = pixelsPerMapUnit();
        sx = width / 2.0 + (mx - centerX) * s;
        sy = height / 2.0 - (my - centerY) * s;
    }
    void screenToMap(double sx, double sy, double& mx, double& my) const {
        const double s = pixelsPerMapUnit();
        mx = centerX + (sx - width / 2.0) / s;
        my = centerY - (sy - height / 2.0) / s;
    }
};

struct TitleState {
    std::string text;
    bool visible = true;
};

// Everything the control shows; one per control, shared with the handles it gave out.
struct MapState {
    mutable std::mutex mutex;
    View view;
    TitleState title;
    std::string geoSetPath;
    std::vector<std::shared_ptr<LayerEntry>> layers; // [0] is layer 1, the top layer
    std::vector<std::shared_ptr<const LayerEntry>> dataSets;
    std::function<void()> listener;
    std::function<std::optional<std::pair<int, int>>()> sizeSource;

    // Calls the listener outside the lock.
    void changed() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            call = listener;
        }
        if (call) {
            call();
        }
    }
};

} // namespace platform::mapcontrol::detail
