#include "platform/mapcontrol/Renderer.h"

#include <QPainter>

namespace platform::mapcontrol::detail {

void renderView(QPainter& painter, const Snapshot& snapshot) {
    painter.fillRect(0, 0, snapshot.view.width, snapshot.view.height, Qt::white);
}

} // namespace platform::mapcontrol::detail
