/*
 * Paints one snapshot of the map into a QPainter: an optional white background, then each shown
 * layer's features from the bottom layer up, then labels over all geometry from the top layer
 * down, then the title. ViewRenderer holds the state of one frame: a copy of the view with its
 * scale, the fetch rectangle in map units that bounds every index query, the safe and clip
 * rectangles in screen pixels, a cached pen and a single LabelSpace. Because that LabelSpace
 * serves every layer, text objects drawn with the geometry and labels placed earlier both keep
 * later labels away. Features reaching beyond the safe range are clipped before they reach
 * QPainter; others are passed through unchanged.
 */
#include "platform/mapcontrol/Renderer.h"

#include "platform/mapcontrol/ScreenClip.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <variant>

namespace platform::mapcontrol::detail {

namespace {

// Features are fetched this many pixels beyond the view so that wide pens, symbols and text
// objects reaching into it are drawn.
constexpr double kFetchMarginPx = 64;
// Screen coordinates inside this far from the view go to QPainter as they are; larger ones are
// clipped first, since the raster engine's fixed-point arithmetic overflows far outside.
constexpr double kSafeScreenRange = 100000;
// Grid cell of the label collision test, pixels.
constexpr double kLabelCellPx = 64;
// Free space kept between labels, in pixels; take pads each new rectangle by this much on every
// side.
constexpr double kLabelGapPx = 2;
// Line labels turn in steps of this many degrees.
constexpr double kLabelAngleStep = 5;
// Where along a line its label may stand, in the order tried: the middle first.
constexpr double kLineLabelPlaces[] = {0.5, 0.25, 0.75};

// Widths under one pixel are raised to one; dash codes 1, 2 and 3 give dashed, dotted and dash-dot
// lines, and any other code leaves the line solid.
QPen qtPen(const PenStyle& style) {
    if (style.none) {
        return Qt::NoPen;
    }
    QPen pen(style.color);
    pen.setWidthF(std::max(style.widthPx, 1.0));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (style.dash) {
    case 1:
        pen.setStyle(Qt::DashLine);
        break;
    case 2:
        pen.setStyle(Qt::DotLine);
        break;
    case 3:
        pen.setStyle(Qt::DashDotLine);
        break;
    default:
        break;
    }
    return pen;
}

// Hatch codes 2 to 7 choose a Qt pattern; every other code, 0 and 1 included, fills solid.
Qt::BrushStyle hatchStyle(int hatch) {
    switch (hatch) {
    case 2:
        return Qt::HorPattern;
    case 3:
        return Qt::VerPattern;
    case 4:
        return Qt::FDiagPattern;
    case 5:
        return Qt::BDiagPattern;
    case 6:
        return Qt::CrossPattern;
    case 7:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// The pixel size is rounded and kept at least 1, so a size of 0.4 still gives a 1-pixel font.
QFont qtFont(const LabelFont& font, double pixelSize) {
    QFont qfont(QString::fromStdString(font.family));
    qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    return qfont;
}

// Turns a field value into label text: doubles with 15 significant digits, booleans as "T" or "F",
// dates as two-digit day and month and four-digit year joined by dots; any other kind gives empty
// text, which labelLayer skips.
std::string valueText(const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return QString::number(*d, 'g', 15).toStdString();
    }
    if (const auto* b = std::get_if<bool>(&value)) {
        return *b ? "T" : "F";
    }
    if (const auto* t = std::get_if<DateTimeValue>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", t->day, t->month, t->year);
        return text;
    }
    return {};
}

// Draws the text eight times, shifted one pixel in each direction, in the halo colour, then once
// on top in the text colour, giving a one-pixel outline. It leaves the painter's pen set to the
// text colour, which is why callers clear the pen cache afterwards.
void drawHaloText(QPainter& painter, const QPointF& at, const QString& text, const QColor& color,
                  const std::optional<QColor>& halo) {
    if (halo) {
        painter.setPen(*halo);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx != 0 || dy != 0) {
                    painter.drawText(at + QPointF(dx, dy), text);
                }
            }
        }
    }
    painter.setPen(color);
    painter.drawText(at, text);
}

// Keeps labels apart: a rectangle is taken only when it overlaps none taken before.
class LabelSpace {
public:
    // Marks a rectangle as taken whatever lies there (text objects, which labels keep clear of).
    void occupy(const QRectF& rect) {
        // The rectangle's index is filled into every grid cell it covers; no overlap test and no
        // gap padding are applied.
        m_rects.push_back(rect);
        for (int x = cell(rect.left()); x <= cell(rect.right()); ++x) {
            for (int y = cell(rect.top()); y <= cell(rect.bottom()); ++y) {
                m_cells[key(x, y)].push_back(m_rects.size() - 1);
            }
        }
    }

    // Only rectangles listed in the cells under the padded rectangle are tested. On success the
    // unpadded rectangle is stored but listed in every padded cell, so any rectangle overlapping
    // it is sure to share a cell. A rectangle from x 60 to 100 pads to 58 to 102 and is listed in
    // cells 0 and 1.
    bool take(const QRectF& rect) {
        const QRectF padded = rect.adjusted(-kLabelGapPx, -kLabelGapPx, kLabelGapPx, kLabelGapPx);
        const int x0 = cell(padded.left()), x1 = cell(padded.right());
        const int y0 = cell(padded.top()), y1 = cell(padded.bottom());
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                auto found = m_cells.find(key(x, y));
                if (found == m_cells.end()) {
                    continue;
                }
                for (std::size_t index : found->second) {
                    if (m_rects[index].intersects(padded)) {
                        return false;
                    }
                }
            }
        }
        m_rects.push_back(rect);
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                m_cells[key(x, y)].push_back(m_rects.size() - 1);
            }
        }
        return true;
    }

private:
    // floor rather than truncation keeps negative coordinates apart: x = -1 falls in cell -1, not
    // in cell 0 together with x = 1.
    static int cell(double v) { return static_cast<int>(std::floor(v / kLabelCellPx)); }
    // x fills the high 32 bits and y the low 32; casting y to unsigned stops a negative y from
    // sign-extending over x, so x = 1, y = -1 gives 0x1FFFFFFFF.
    static std::int64_t key(int x, int y) {
        return (static_cast<std::int64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
    }
    // Every rectangle taken or occupied this frame; the cell lists hold indexes into it.
    std::vector<QRectF> m_rects;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> m_cells;
};

class ViewRenderer {
public:
    // Screen y grows downward, so the bottom-left screen corner gives the map minimum and the
    // top-right the maximum. The safe rectangle is the view widened by 100000 pixels on each side;
    // the clip rectangle widens it only by the fetch margin, so clipped edges still fall outside
    // the visible area.
    ViewRenderer(QPainter& painter, const Snapshot& snapshot)
        : m_painter(painter), m_view(snapshot.view), m_scale(snapshot.view.pixelsPerMapUnit()),
          m_halfW(snapshot.view.width / 2.0), m_halfH(snapshot.view.height / 2.0) {
        m_view.screenToMap(-kFetchMarginPx, m_view.height + kFetchMarginPx, m_fetch.xMin, m_fetch.yMin);
        m_view.screenToMap(m_view.width + kFetchMarginPx, -kFetchMarginPx, m_fetch.xMax, m_fetch.yMax);
        m_safe = QRectF(-kSafeScreenRange, -kSafeScreenRange, 2 * kSafeScreenRange + m_view.width,
                        2 * kSafeScreenRange + m_view.height);
        m_clip = QRectF(-kFetchMarginPx, -kFetchMarginPx, m_view.width + 2 * kFetchMarginPx,
                        m_view.height + 2 * kFetchMarginPx);
    }

    // Features are drawn in ascending table order, so later records cover earlier ones. Layer
    // overrides replace the feature's own pen, brush or symbol, and a missing style falls back to
    // a default-constructed one; text objects take no override.
    void drawLayer(const LayerData& layer) {
        const std::vector<std::uint32_t>& found = query(layer);
        const StyleOverride& overrides = layer.display.overrides;
        for (std::uint32_t index : found) {
            const FeatureRecord& feature = layer.features[index];
            if (!featureIsDrawable(feature)) {
                continue;
            }
            const FeatureStyle& style = layer.styles[feature.style];
            switch (feature.kind) {
            case GeometryKind::Polygon:
                drawPolygon(layer, feature,
                            overrides.brush ? *overrides.brush : style.brush.value_or(BrushStyle{}),
                            overrides.pen ? *overrides.pen : style.pen.value_or(PenStyle{}));
                break;
            case GeometryKind::Line:
                drawLine(layer, feature,
                         overrides.linePen ? *overrides.linePen : style.pen.value_or(PenStyle{}));
                break;
            case GeometryKind::Point:
                drawSymbols(layer, feature,
                            overrides.symbol ? *overrides.symbol : style.symbol.value_or(SymbolStyle{}));
                break;
            case GeometryKind::Text:
                drawTextObject(layer, feature, style.text.value_or(TextStyle{}));
                break;
            case GeometryKind::None:
                break;
            }
        }
    }

    // The first field is labelled unless labelField names one, matched without regard to case; a
    // name that matches no field leaves the layer without labels.
    void labelLayer(const LayerData& layer) {
        const LayerDisplay& display = layer.display;
        if (layer.fieldCount() == 0) {
            return;
        }
        std::size_t field = 0;
        if (!display.labelField.empty()) {
            const QString wanted = QString::fromStdString(display.labelField);
            const auto named =
                std::find_if(layer.fieldNames.begin(), layer.fieldNames.end(), [&](const auto& name) {
                    return QString::fromStdString(name).compare(wanted, Qt::CaseInsensitive) == 0;
                });
            if (named == layer.fieldNames.end()) {
                return;
            }
            field = static_cast<std::size_t>(named - layer.fieldNames.begin());
        }
        // Points become pixels at 96 per inch: 10 pt gives 13.33 px, which qtFont rounds to 13.
        const QFont font = qtFont(display.labelFont, display.labelFont.sizePt * 96.0 / 72.0);
        // Widths depend on the font, which differs per layer, so the cache is emptied for each
        // layer.
        m_advances.clear();
        const QFontMetricsF metrics(font);
        m_painter.setFont(font);
        for (std::uint32_t index : query(layer)) {
            const FeatureRecord& feature = layer.features[index];
            // Text objects label themselves and features without geometry have no place.
            if (feature.kind == GeometryKind::Text || feature.kind == GeometryKind::None ||
                !featureIsDrawable(feature)) {
                continue;
            }
            // Trimming means a value of only spaces yields no label.
            const QString text = QString::fromStdString(valueText(layer.value(index, field))).trimmed();
            if (text.isEmpty()) {
                continue;
            }
            auto known = m_advances.find(text);
            if (known == m_advances.end()) {
                known = m_advances.insert(text, metrics.horizontalAdvance(text));
            }
            const double width = *known;
            // The text relative to its place: right of a point, centred on a line or an area.
            const QPointF baseline(feature.kind == GeometryKind::Point ? 6 : -width / 2,
                                   metrics.ascent() / 2 - metrics.descent() / 2);
            // A line whose middle is taken (streets crossing there) tries further along, where it
            // is long enough for the label to stay on it there.
            std::size_t candidates = 1;
            QTransform transform;
            bool placed = false;
            for (std::size_t candidate = 0; candidate < candidates && !placed; ++candidate) {
                const LabelPlace place = labelPlace(layer, feature, kLineLabelPlaces[candidate]);
                // lengthPx is 0 for points and areas, so they try one place only. A line tries all
                // three places only when its longest part is at least twice the text width: with
                // 50 px of text, a 120 px part gets three places and an 80 px part only the
                // middle.
                if (candidate == 0 && place.lengthPx >= 2 * width) {
                    candidates = std::size(kLineLabelPlaces);
                }
                transform.reset();
                transform.translate(place.at.x(), place.at.y());
                transform.rotate(place.angle);
                const QRectF box = transform.mapRect(
                    QRectF(baseline.x(), baseline.y() - metrics.ascent(), width, metrics.height()));
                // A box has to touch the visible view before take is called, so labels outside the
                // view reserve no space.
                placed = box.intersects(QRectF(0, 0, m_view.width, m_view.height)) && m_labels.take(box);
            }
            if (!placed) {
                continue;
            }
            m_painter.save();
            // Combined with the current transform, so the baseline offset applies inside the
            // rotated frame.
            m_painter.setTransform(transform, true);
            drawHaloText(m_painter, baseline, text, display.labelFont.color, display.labelFont.halo);
            m_painter.restore();
        }
    }

private:
    // Same formula as View::mapToScreen, with the scale and half sizes computed once per frame.
    QPointF toScreen(const PointD& p) const {
        return QPointF(m_halfW + (p.x - m_view.centerX) * m_scale,
                       m_halfH - (p.y - m_view.centerY) * m_scale);
    }

    // Returns the reused member buffer; the reference stays valid only until the next query.
    const std::vector<std::uint32_t>& query(const LayerData& layer) {
        m_found.clear();
        const IndexBox box(IndexPoint(m_fetch.xMin, m_fetch.yMin), IndexPoint(m_fetch.xMax, m_fetch.yMax));
        // Each hit's second member is the feature's index in layer.features.
        layer.index.query(bg::index::intersects(box),
                          boost::make_function_output_iterator(
                              [this](const IndexValue& v) { m_found.push_back(v.second); }));
        // The table's order decides what lies on top within a layer, whatever the tree returns.
        std::sort(m_found.begin(), m_found.end());
        return m_found;
    }

    // Screen points of part `part`; false when the part has none.
    bool partToScreen(const LayerData& layer, std::uint32_t part, QPolygonF& out) const {
        // partStarts holds one more entry than there are parts, so part p spans points
        // partStarts[p] up to, not including, partStarts[p + 1].
        const std::uint32_t begin = layer.partStarts[part], end = layer.partStarts[part + 1];
        out.resize(static_cast<qsizetype>(end - begin));
        for (std::uint32_t i = begin; i < end; ++i) {
            out[static_cast<qsizetype>(i - begin)] = toScreen(layer.points[i]);
        }
        return end > begin;
    }

    // Whether every screen coordinate of the feature is one QPainter handles as it is; a
    // feature whose corners do not even convert to finite values is not drawn at all.
    bool featureIsDrawable(const FeatureRecord& feature) const {
        // The bounds' top-left on screen is (xMin, yMax) because the y axis flips.
        const QPointF a = toScreen({feature.bounds.xMin, feature.bounds.yMax});
        const QPointF b = toScreen({feature.bounds.xMax, feature.bounds.yMin});
        return std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y());
    }

    // Both screen corners of the bounds must lie inside the safe rectangle; otherwise the caller
    // clips.
    bool featureIsSafe(const FeatureRecord& feature) const {
        const QPointF a = toScreen({feature.bounds.xMin, feature.bounds.yMax});
        const QPointF b = toScreen({feature.bounds.xMax, feature.bounds.yMin});
        return m_safe.contains(a) && m_safe.contains(b);
    }

    // QPen is rebuilt only when the style differs from the last one set; m_penSet is cleared
    // whenever other code changes the painter's pen.
    void setPen(const PenStyle& style) {
        if (!m_penSet || !(m_lastPen == style)) {
            m_painter.setPen(qtPen(style));
            m_lastPen = style;
            m_penSet = true;
        }
    }

    // A single ring is drawn straight from m_ring; several rings go into one path with odd-even
    // fill, so a ring inside another leaves a hole.
    void drawPolygon(const LayerData& layer, const FeatureRecord& feature, const BrushStyle& brush,
                     const PenStyle& pen) {
        const bool safe = featureIsSafe(feature);
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        const bool single = feature.partCount == 1;
        for (std::uint32_t p = 0; p < feature.partCount; ++p) {
            if (!partToScreen(layer, feature.firstPart + p, m_ring)) {
                continue;
            }
            if (!safe) {
                // Clipping against the clip rectangle rather than the view keeps the cut edges
                // outside the visible area.
                m_ring = clipPolygon(m_ring, m_clip);
            }
            if (!single) {
                path.addPolygon(m_ring);
                path.closeSubpath();
            }
        }
        const auto fill = [&](const QBrush& qbrush) {
            m_painter.setBrush(qbrush);
            if (single) {
                m_painter.drawPolygon(m_ring, Qt::OddEvenFill);
            } else {
                m_painter.drawPath(path);
            }
        };
        if (!brush.none) {
            // The fill is drawn without an outline, so the cached pen no longer matches the
            // painter.
            m_painter.setPen(Qt::NoPen);
            m_penSet = false;
            // A hatched fill with an opaque background gets the back colour first and then the
            // hatch in the fore colour on top; a solid fill or a transparent background gets only
            // the fore brush.
            if (brush.hatch != 0 && !brush.backTransparent) {
                fill(QBrush(brush.back));
            }
            fill(QBrush(brush.fore, hatchStyle(brush.hatch)));
        }
        if (!pen.none) {
            setPen(pen);
            m_painter.setBrush(Qt::NoBrush);
            // The outline is drawn after the fills so they do not cover it.
            if (single) {
                m_painter.drawPolygon(m_ring);
            } else {
                m_painter.drawPath(path);
            }
        }
    }

    void drawLine(const LayerData& layer, const FeatureRecord& feature, const PenStyle& pen) {
        if (pen.none) {
            return;
        }
        setPen(pen);
        const bool safe = featureIsSafe(feature);
        for (std::uint32_t p = 0; p < feature.partCount; ++p) {
            if (!partToScreen(layer, feature.firstPart + p, m_ring)) {
                continue;
            }
            if (safe) {
                m_painter.drawPolyline(m_ring);
            } else {
                // Clipping may split a line into several pieces, each drawn on its own.
                for (const QPolygonF& piece : clipPolyline(m_ring, m_clip)) {
                    m_painter.drawPolyline(piece);
                }
            }
        }
    }

    void drawSymbols(const LayerData& layer, const FeatureRecord& feature, const SymbolStyle& symbol) {
        // A negative shape or a non-positive size means no symbol.
        if (symbol.shape < 0 || symbol.sizePx <= 0) {
            return;
        }
        // Each part's first point gets one symbol; points outside the clip rectangle are skipped.
        for (std::uint32_t p = 0; p < feature.partCount; ++p) {
            const std::uint32_t first = layer.partStarts[feature.firstPart + p];
            const QPointF at = toScreen(layer.points[first]);
            if (!m_clip.contains(at)) {
                continue;
            }
            drawSymbol(at, symbol);
        }
    }

    void drawSymbol(const QPointF& at, const SymbolStyle& symbol) {
        const double r = symbol.sizePx / 2;
        // Shapes 3, 5, 7 and 9 are the filled forms of 2, 4, 6 and 8.
        const bool filled = symbol.shape == 3 || symbol.shape == 5 || symbol.shape == 7 || symbol.shape == 9;
        m_painter.save();
        m_painter.translate(at);
        // QPainter turns clockwise on screen, so negating the angle turns a positive angle
        // counter-clockwise.
        m_painter.rotate(-symbol.angle);
        m_painter.setPen(QPen(symbol.color, 1));
        m_painter.setBrush(filled ? QBrush(symbol.color) : Qt::NoBrush);
        switch (symbol.shape) {
        case 0:
            m_painter.drawLine(QPointF(-r, 0), QPointF(r, 0));
            m_painter.drawLine(QPointF(0, -r), QPointF(0, r));
            break;
        case 1:
            m_painter.drawLine(QPointF(-r, -r), QPointF(r, r));
            m_painter.drawLine(QPointF(-r, r), QPointF(r, -r));
            break;
        case 2:
        case 3:
            m_painter.drawEllipse(QPointF(0, 0), r, r);
            break;
        case 4:
        case 5:
            m_painter.drawRect(QRectF(-r, -r, 2 * r, 2 * r));
            break;
        case 6:
        case 7:
            m_painter.drawPolygon(QPolygonF({QPointF(0, -r), QPointF(r, r), QPointF(-r, r)}));
            break;
        case 8:
        case 9: {
            QPolygonF star;
            // Ten corners, 36 degrees apart from straight up, alternate between the outer radius
            // and 0.45 of it.
            for (int i = 0; i < 10; ++i) {
                const double radius = i % 2 == 0 ? r : r * 0.45;
                const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
                star << QPointF(radius * std::cos(angle), radius * std::sin(angle));
            }
            m_painter.drawPolygon(star);
            break;
        }
        default:
            // Any unknown shape is drawn as a vertical stroke.
            m_painter.drawLine(QPointF(0, -r), QPointF(0, r));
            break;
        }
        m_painter.restore();
        // Cleared so the next setPen call sets the pen rather than trusting the cache.
        m_penSet = false;
    }

    void drawTextObject(const LayerData& layer, const FeatureRecord& feature, const TextStyle& style) {
        if (feature.text == kNoIndex) {
            return;
        }
        // Ground text has its height in map units and scales with the view: 20 units at 0.5 px per
        // unit gives 10 px; other text keeps its height in pixels.
        const double pixels = style.ground ? style.height * m_scale : style.height;
        // Unreadably small text is left out; absurdly large text would only cost time.
        if (pixels < 3 || pixels > 4000) {
            return;
        }
        const QPointF at = toScreen(layer.points[layer.partStarts[feature.firstPart]]);
        if (!m_safe.contains(at)) {
            return;
        }
        const QString text = QString::fromStdString(layer.texts[feature.text]);
        const QFont font = qtFont(style.font, pixels);
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(text);
        // Anchor 1 to 12 picks column (0 left, 1 centre, 2 right) and row; anchor 5 gives column
        // 1, row 1, centred both ways.
        const int column = (style.anchor - 1) % 3;
        const int row = (style.anchor - 1) / 3; // 0 bottom, 1 middle, 2 top, 3 baseline
        const double dx = column == 0 ? 0 : column == 1 ? -width / 2 : -width;
        // Bottom lifts the baseline by the descent, top lowers it by the ascent, middle centres
        // between them, baseline leaves it where it is.
        const double dy = row == 0   ? -metrics.descent()
                          : row == 1 ? (metrics.ascent() - metrics.descent()) / 2
                          : row == 2 ? metrics.ascent()
                                     : 0;
        m_painter.save();
        m_painter.translate(at);
        m_painter.rotate(-style.angle);
        m_painter.setFont(font);
        drawHaloText(m_painter, QPointF(dx, dy), text, style.font.color, style.font.halo);
        // The painter's own transform is not used here, so the same translation and rotation are
        // rebuilt to give the occupied box in screen coordinates.
        QTransform placed;
        placed.translate(at.x(), at.y());
        placed.rotate(-style.angle);
        // Text objects are always drawn and only mark their space, which labels placed afterwards
        // then avoid.
        m_labels.occupy(placed.mapRect(QRectF(dx, dy - metrics.ascent(), width, metrics.height())));
        m_painter.restore();
        m_penSet = false;
    }

    struct LabelPlace {
        QPointF at;
        double angle = 0;    // degrees, clockwise on the screen
        double lengthPx = 0; // of the labelled part of a line
    };

    // Lines are labelled at `along` (0 start, 1 end) of their longest part, along the segment
    // there and kept upright; points at the point; areas at the centre of their bounding rectangle.
    LabelPlace labelPlace(const LayerData& layer, const FeatureRecord& feature, double along) const {
        // The longest part is measured in map units; times the scale it becomes lengthPx.
        if (feature.kind == GeometryKind::Line) {
            std::uint32_t best = feature.firstPart;
            double bestLength = -1;
            for (std::uint32_t p = feature.firstPart; p < feature.firstPart + feature.partCount; ++p) {
                double length = 0;
                for (std::uint32_t i = layer.partStarts[p] + 1; i < layer.partStarts[p + 1]; ++i) {
                    length += std::hypot(layer.points[i].x - layer.points[i - 1].x,
                                         layer.points[i].y - layer.points[i - 1].y);
                }
                if (length > bestLength) {
                    bestLength = length;
                    best = p;
                }
            }
            // Walks the part to the segment holding the wanted fraction: segments of 30 and 70 at
            // along 0.5 give remaining 50, then 20 into the second segment, so t = 20 / 70.
            double remaining = bestLength * along;
            for (std::uint32_t i = layer.partStarts[best] + 1; i < layer.partStarts[best + 1]; ++i) {
                const PointD& a = layer.points[i - 1];
                const PointD& b = layer.points[i];
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                if (length >= remaining && length > 0) {
                    const double t = remaining / length;
                    // Map y is negated because screen y grows downward: a segment rising to the
                    // right at 45 degrees on the map gives -45 on screen.
                    double angle = std::atan2(-(b.y - a.y), b.x - a.x) * 180 / std::numbers::pi;
                    // Upright: a vertical street reads from the bottom up.
                    if (angle >= 90) {
                        // A segment pointing straight down on screen gives 90, which becomes -90,
                        // so the label reads from the bottom up.
                        angle -= 180;
                    } else if (angle < -90) {
                        angle += 180;
                    }
                    // Whole steps let the glyph cache serve labels of similar direction alike.
                    angle = std::round(angle / kLabelAngleStep) * kLabelAngleStep;
                    return {toScreen({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}), angle,
                            bestLength * m_scale};
                }
                remaining -= length;
            }
            // Reached when the part has no segment of positive length: the label stands at its
            // first point, unrotated.
            return {toScreen(layer.points[layer.partStarts[best]]), 0, bestLength * m_scale};
        }
        if (feature.kind == GeometryKind::Point) {
            return {toScreen(layer.points[layer.partStarts[feature.firstPart]]), 0};
        }
        return {toScreen({(feature.bounds.xMin + feature.bounds.xMax) / 2,
                          (feature.bounds.yMin + feature.bounds.yMax) / 2}),
                0};
    }

    QPainter& m_painter;
    const View m_view;
    const double m_scale;
    const double m_halfW;
    const double m_halfH;
    BoundsD m_fetch;
    QRectF m_safe;
    QRectF m_clip;
    // Buffers reused for every feature so each frame allocates them only once.
    std::vector<std::uint32_t> m_found;
    QPolygonF m_ring;
    PenStyle m_lastPen;
    bool m_penSet = false;
    // One space for the whole frame, shared by every layer's text objects and labels.
    LabelSpace m_labels;
    QHash<QString, double> m_advances; // of the layer being labelled
};

// A range that is switched off always passes; both bounds are inclusive.
bool inRange(bool on, double min, double max, double zoom) {
    return !on || (zoom >= min && zoom <= max);
}

} // namespace

// The background is filled before the scale check, so an unusable view still yields a blank image.
void renderView(QPainter& painter, const Snapshot& snapshot, bool fillBackground) {
    const View& view = snapshot.view;
    if (fillBackground) {
        painter.fillRect(QRectF(0, 0, view.width, view.height), Qt::white);
    }
    // The negated comparison also catches NaN; a zoom of 0 gives an infinite scale that the
    // isfinite test refuses.
    if (!(view.pixelsPerMapUnit() > 0) || !std::isfinite(view.pixelsPerMapUnit())) {
        return;
    }
    // Tiles end in a 256-colour palette, where antialiased edges become colour noise.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    ViewRenderer renderer(painter, snapshot);
    std::vector<const LayerData*> drawn;
    // Walks from the last shown layer to the first, so the first layer's features end on top.
    for (auto layer = snapshot.shownLayers.rbegin(); layer != snapshot.shownLayers.rend(); ++layer) {
        const LayerDisplay& display = (*layer)->display;
        if (inRange(display.zoomRangeOn, display.zoomMin, display.zoomMax, view.zoom)) {
            renderer.drawLayer(**layer);
            drawn.push_back(layer->get());
        }
    }
    // Labels over all geometry; the top layer chooses its places first.
    for (auto layer = drawn.rbegin(); layer != drawn.rend(); ++layer) {
        const LayerDisplay& display = (*layer)->display;
        if (display.autoLabel &&
            inRange(display.labelZoomRangeOn, display.labelZoomMin, display.labelZoomMax, view.zoom)) {
            renderer.labelLayer(**layer);
        }
    }

    if (snapshot.title.visible && !snapshot.title.text.empty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(18);
        font.setBold(true);
        painter.setFont(font);
        const QString text = QString::fromStdString(snapshot.title.text);
        const QFontMetricsF metrics(font);
        // Centred horizontally, with the baseline one ascent below an 8-pixel top margin.
        const QPointF at((view.width - metrics.horizontalAdvance(text)) / 2, 8 + metrics.ascent());
        drawHaloText(painter, at, text, Qt::black, QColor(Qt::white));
    }
}

} // namespace platform::mapcontrol::detail
