#pragma once

#include "platform/mapcontrol/LayerData.h"
#include "platform/mapcontrol/MapState.h"

#include <memory>
#include <vector>

class QPainter;

namespace platform::mapcontrol::detail {

// What one drawing needs, copied under the map's lock so that drawing itself holds none.
struct Snapshot {
    View view;
    TitleState title;
    std::vector<std::shared_ptr<const LayerData>> shownLayers; // top layer first
};

// Draws the view onto the painter with the view's top-left corner at the painter's origin:
// background, layers from the bottom one up, labels, title. Without fillBackground the view's
// place must already be white: the white background is then not painted again.
void renderView(QPainter& painter, const Snapshot& snapshot, bool fillBackground);

} // namespace platform::mapcontrol::detail
