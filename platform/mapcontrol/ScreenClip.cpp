/*
 * Cuts screen geometry to a rectangle. clipPolygon passes a closed ring once against each side of
 * the rectangle; each pass keeps the vertices on the inner side and adds the point where a ring
 * edge crosses that side. clipPolyline shortens each segment with clipSegment and chains the kept
 * segments into pieces, starting a new piece wherever the line comes back in.
 */
#include "platform/mapcontrol/ScreenClip.h"

namespace platform::mapcontrol::detail {

namespace {

enum class Edge { Left, Right, Top, Bottom };

// Points lying on a side count as inside, so a vertex exactly on the border is kept once and gets
// no crossing point.
bool inside(const QPointF& p, Edge edge, const QRectF& r) {
    switch (edge) {
    case Edge::Left:
        return p.x() >= r.left();
    case Edge::Right:
        return p.x() <= r.right();
    case Edge::Top:
        return p.y() >= r.top();
    case Edge::Bottom:
        return p.y() <= r.bottom();
    }
    return true;
}

// Called only when a and b lie on opposite sides of the edge, so the divisor is never zero.
// Example: a (0,5), b (10,5), left 4 gives t 0.4 and the point (4,5).
QPointF crossing(const QPointF& a, const QPointF& b, Edge edge, const QRectF& r) {
    double t = 0;
    switch (edge) {
    case Edge::Left:
        t = (r.left() - a.x()) / (b.x() - a.x());
        break;
    case Edge::Right:
        t = (r.right() - a.x()) / (b.x() - a.x());
        break;
    case Edge::Top:
        t = (r.top() - a.y()) / (b.y() - a.y());
        break;
    case Edge::Bottom:
        t = (r.bottom() - a.y()) / (b.y() - a.y());
        break;
    }
    return a + (b - a) * t;
}

// Liang-Barsky: shortens the segment a-b to the rectangle; false when nothing is left.
bool clipSegment(QPointF& a, QPointF& b, const QRectF& r) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t0 = 0, t1 = 1;
    // For each side (left, right, top, bottom), a negative q means the start lies outside that
    // side. Example: a (-5,0), b (5,0), rect x 0..10, y -1..1 gives t0 0.5 and t1 1, so the
    // segment becomes (0,0)-(5,0).
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this side is dropped if it lies outside, and is otherwise
        // unconstrained by it.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    // The start is copied because a is overwritten before b is computed from it.
    const QPointF start = a;
    a = start + QPointF(dx, dy) * t0;
    b = start + QPointF(dx, dy) * t1;
    return true;
}

} // namespace

QPolygonF clipPolygon(const QPolygonF& ring, const QRectF& rect) {
    QPolygonF current = ring;
    for (Edge edge : {Edge::Left, Edge::Right, Edge::Top, Edge::Bottom}) {
        if (current.isEmpty()) {
            break;
        }
        QPolygonF next;
        next.reserve(current.size() + 4);
        for (qsizetype i = 0; i < current.size(); ++i) {
            const QPointF& a = current[i];
            // The modulo joins the last vertex back to the first, closing the ring.
            const QPointF& b = current[(i + 1) % current.size()];
            const bool aIn = inside(a, edge, rect), bIn = inside(b, edge, rect);
            if (aIn) {
                next.push_back(a);
            }
            if (aIn != bIn) {
                next.push_back(crossing(a, b, edge, rect));
            }
        }
        current = std::move(next);
    }
    return current;
}

std::vector<QPolygonF> clipPolyline(const QPolygonF& line, const QRectF& rect) {
    std::vector<QPolygonF> pieces;
    QPolygonF piece;
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF a = line[i - 1], b = line[i];
        // Taken before clipping: if the start was outside, the clipped a is a border point and
        // must begin a new piece.
        const bool startInside = rect.contains(a);
        if (!clipSegment(a, b, rect)) {
            if (piece.size() > 1) {
                pieces.push_back(piece);
            }
            piece.clear();
            continue;
        }
        if (piece.isEmpty() || !startInside) {
            if (piece.size() > 1) {
                pieces.push_back(piece);
            }
            piece.clear();
            piece.push_back(a);
        }
        piece.push_back(b);
        // An end outside the rectangle means b is a border point, so the piece is closed there.
        if (!rect.contains(line[i])) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (piece.size() > 1) {
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace platform::mapcontrol::detail
