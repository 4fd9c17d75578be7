#pragma once

#include <QPolygonF>
#include <QRectF>

#include <vector>

namespace platform::mapcontrol::detail {

// A closed ring cut to the rectangle (edges along the rectangle where it leaves); empty when the
// ring lies wholly outside.
QPolygonF clipPolygon(const QPolygonF& ring, const QRectF& rect);

// The pieces of an open line that lie inside the rectangle.
std::vector<QPolygonF> clipPolyline(const QPolygonF& line, const QRectF& rect);

} // namespace platform::mapcontrol::detail
