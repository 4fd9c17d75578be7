/*
 * Draws the map view of one pyramid level into an off-screen image and copies that image to the
 * widget. A full paint runs compose: it opens one painter on the image and publishes it in
 * m_offscreenPainter so the drawing helpers reuse it. It then reloads the sheet cache when the
 * visible range moved and draws the sheets. In paint mode 1 it also draws the route and tie points
 * walked through the PanelHost. Paint and the mouse handlers call showOffscreen, which sets
 * m_showOnly around a synchronous repaint so paintEvent only copies the image and the rubber band;
 * any other paint event recomposes first.
 */
#include "georef/ui/TmPanel.h"
#include "georef/ui/WaitCursor.h"

#include "georef/core/MapState.h"

#include "common/SheetName.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace georef::ui {

namespace {

// Size of the off-screen image; without a primary screen it falls back to 1024 by 768, and
// paintEvent fills whatever part of a larger panel lies beyond it.
QSize primaryScreenSize() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->size();
    }
    return {1024, 768};
}

// Paints into the off-screen image: the painter of the composition in progress, or one made for
// a single drawing outside it.
template <class Draw> void onOffscreen(QImage& image, QPainter* open, Draw&& draw) {
    // Inside compose the open painter is reused, since a paint device takes only one active
    // painter at a time; outside it (the hand-added route marker of MouseUp) a painter is opened
    // for this one drawing and closed when it leaves scope.
    if (open != nullptr) {
        draw(*open);
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    draw(painter);
}

} // namespace

// The off-screen image is made once, at the primary screen's size, and starts white; nothing here
// resizes it, so a panel larger than it shows window colour beyond it.
TmPanel::TmPanel(QWidget* owner, PanelHost& host) : QWidget(owner), m_host(host) {
    setObjectName("MapPanel");
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    // The whole panel is drawn by the paint event; nothing of the background shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_labelFont = QFont("Arial");
    m_labelFont.setPixelSize(11);
    m_labelFont.setStyleStrategy(QFont::PreferAntialias);
    m_offscreen = QImage(primaryScreenSize(), QImage::Format_RGB32);
    m_offscreen.fill(Qt::white);
}

TmPanel::~TmPanel() = default;

void TmPanel::setScrollBars(QScrollBar* horizontal, QScrollBar* vertical) {
    m_scrollH = horizontal;
    m_scrollV = vertical;
}

bool TmPanel::mapShown() const {
    // Paint mode 0 hides the map even when one is loaded; the level check keeps every per-level
    // array access of the callers in bounds.
    return PaintMode != 0 && m_pyramid != nullptr && m_pyramid->hasMap() && Level >= 0 &&
           Level < m_pyramid->LevelCount;
}

ViewFrame TmPanel::frame() const {
    ViewFrame f;
    f.panelWidth = width();
    f.panelHeight = height();
    f.offsetX = ViewOffsetX;
    f.offsetY = ViewOffsetY;
    // Without a valid level the map sizes keep the ViewFrame defaults; the detailed size is that
    // of the last level, the one route and tie-point pixels are given in.
    if (m_pyramid != nullptr && m_pyramid->hasMap() && Level >= 0 && Level < m_pyramid->LevelCount) {
        const auto level = static_cast<std::size_t>(Level);
        const auto detailed = static_cast<std::size_t>(m_pyramid->LevelCount - 1);
        f.mapWidth = m_pyramid->MapWidth[level];
        f.mapHeight = m_pyramid->MapHeight[level];
        f.detailedMapWidth = m_pyramid->MapWidth[detailed];
        f.detailedMapHeight = m_pyramid->MapHeight[detailed];
    }
    return f;
}

void TmPanel::ShowNewMap() {
    Level = 0;
    const ViewFrame f = frame();
    // Centres the map: a map 3000 wide on a panel 1000 wide gives offset (3000 − 1000) / 2 = 1000;
    // a map narrower than the panel starts at 0.
    ViewOffsetX = f.mapWidth < f.panelWidth ? 0 : (f.mapWidth - f.panelWidth) / 2;
    ViewOffsetY = f.mapHeight < f.panelHeight ? 0 : (f.mapHeight - f.panelHeight) / 2;
    UpdateScrollBars();
    // Set before loading because mapShown, which LoadVisibleSheets and Paint both check first, is
    // false in mode 0.
    PaintMode = 1;
    LoadVisibleSheets(true);
    Paint();
}

void TmPanel::LoadVisibleSheets(bool force) {
    if (!mapShown()) {
        return;
    }
    const auto level = static_cast<std::size_t>(Level);
    const std::int32_t sheetWidth = m_pyramid->SheetWidth[level];
    const std::int32_t sheetHeight = m_pyramid->SheetHeight[level];
    const ViewFrame f = frame();
    // Sheets step by their size less the overlap, so neighbours share a strip of OverlapX
    // (OverlapY) pixels; an axis whose map fits in the panel gets the default range from
    // cacheRange.
    const AxisRange cols = cacheRange(f.mapWidth, ViewOffsetX, f.panelWidth, sheetWidth - m_pyramid->OverlapX,
                                      m_pyramid->OverlapX);
    const AxisRange rows = cacheRange(f.mapHeight, ViewOffsetY, f.panelHeight,
                                      sheetHeight - m_pyramid->OverlapY, m_pyramid->OverlapY);
    const SheetCache::Range range{cols.first, cols.last, rows.first, rows.last};
    // Without force the cache stays when it already holds exactly this range, so scrolling inside
    // one set of sheets reads no file; a level change forces the load because the same column and
    // row numbers name other files there.
    if (!force && m_cache.holds(range)) {
        return;
    }
    const std::int32_t shownLevel = Level;
    // The level number is appended to the prefix; the lambda captures prefix and ext by reference,
    // which holds because load calls it only while it runs.
    const std::string prefix = m_pyramid->SheetPathPrefix + std::to_string(shownLevel);
    const std::string& ext = m_pyramid->SheetExt;
    m_cache.load(
        range,
        [&prefix, &ext](std::int32_t col, std::int32_t row) {
            return common::SheetFileName(prefix, col, row, ext);
        },
        sheetWidth, sheetHeight);
}

void TmPanel::DrawSheets() {
    if (!mapShown() || m_cache.empty()) {
        return;
    }
    const auto level = static_cast<std::size_t>(Level);
    SheetGeometry sheets;
    sheets.sheetWidth = m_pyramid->SheetWidth[level];
    sheets.sheetHeight = m_pyramid->SheetHeight[level];
    sheets.overlapX = m_pyramid->OverlapX;
    sheets.overlapY = m_pyramid->OverlapY;
    // The cache's last column and row cap the copies, so no copy asks for a sheet outside the
    // cached range.
    const auto copies = sheetCopies(frame(), sheets, m_cache.range().lastCol, m_cache.range().lastRow);
    onOffscreen(m_offscreen, m_offscreenPainter, [&](QPainter& painter) {
        for (const SheetCopy& copy : copies) {
            const QImage* image = m_cache.image(copy.col, copy.row);
            if (image == nullptr || image->isNull() || copy.width <= 0 || copy.height <= 0) {
                continue;
            }
            // Only the part of the source rectangle inside the image is copied, in place.
            const QRect source(copy.srcLeft, copy.srcTop, copy.width, copy.height);
            // A sheet that decoded smaller than its nominal size is clipped to the image, and the
            // target moves by as much as the source's left or top edge moved; source (100, 0, 350,
            // 500) on an image 300 wide gives inside (100, 0, 200, 500) at the same target.
            const QRect inside = source.intersected(image->rect());
            if (inside.isEmpty()) {
                continue;
            }
            const QPoint target(copy.dstLeft + inside.left() - source.left(),
                                copy.dstTop + inside.top() - source.top());
            painter.drawImage(target, *image, inside);
        }
    });
}

void TmPanel::DrawRouteMarker(std::int32_t x, std::int32_t y, std::int32_t course) {
    const auto corners = routeMarkerCorners(x, y, course, MarkerSize);
    QPolygon polygon;
    for (const MarkerCorner& corner : corners) {
        polygon << QPoint(corner.x, corner.y);
    }
    // Two passes over the same five corners: the fill with no pen, then the outline with no brush.
    onOffscreen(m_offscreen, m_offscreenPainter, [&](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_greenBrush);
        painter.drawPolygon(polygon, Qt::OddEvenFill);
        painter.setPen(m_blackPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(polygon, Qt::OddEvenFill);
    });
}

void TmPanel::DrawRoute() {
    const ViewFrame f = frame();
    const std::int32_t h = f.panelHeight;
    m_host.forEachRoutePoint([&](const RouteMarkerRow& row) {
        // yb counts up from the panel's bottom edge, so the marker's screen y is h − yb; points on
        // or beyond an edge are skipped.
        const PanelPoint point = DetailedToPanel(f, row.PixelX, row.PixelY);
        if (visibleOnPanel(f, point)) {
            DrawRouteMarker(point.x, h - point.yb, row.Course);
        }
    });
}

void TmPanel::DrawTiePoint(const TiePointRow& row) {
    const ViewFrame f = frame();
    const PanelPoint predicted = DetailedToPanel(f, row.PX, row.PY);
    const PanelPoint real = DetailedToPanel(f, row.AbsPixelX, row.AbsPixelY);
    // Nothing is drawn unless both the grid's point and the real point lie strictly inside the
    // panel.
    if (!visibleOnPanel(f, predicted) || !visibleOnPanel(f, real)) {
        return;
    }
    const std::int32_t px = predicted.x;
    const std::int32_t py = f.panelHeight - predicted.yb;
    const std::int32_t ax = real.x;
    const std::int32_t ay = f.panelHeight - real.yb;
    // The grid's point gets a red square and the real point a red circle, each outlined in black
    // and joined by a red line; the ID is written on a box above and right of the real point.
    onOffscreen(m_offscreen, m_offscreenPainter, [&](QPainter& painter) {
        painter.setPen(m_redPen);
        painter.drawLine(px, py, ax, ay);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_redBrush);
        painter.drawRect(px - 3, py - 3, 6, 6);
        painter.setPen(m_blackPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(px - 3, py - 3, 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_redBrush);
        painter.drawEllipse(ax - 3, ay - 3, 6, 6);
        painter.setPen(m_blackPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ax - 3, ay - 3, 6, 6);
        // The box is 18 by 12 pixels from 2 left of and 18 above the real point; the zero-sized
        // text rectangle with TextDontClip anchors the text's top-left at (ax, ay − 18).
        painter.fillRect(ax - 2, ay - 18, 18, 12, m_labelBrush);
        painter.setFont(m_labelFont);
        painter.setPen(QPen(m_redBrush, 1.0));
        painter.drawText(QRectF(ax, ay - 18, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::number(row.ID));
    });
}

// Callers check mapShown first, so Level indexes the level arrays in bounds here.
void TmPanel::compose() {
    QPainter painter(&m_offscreen);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_offscreenPainter = &painter;
    // Declared after the painter and so destroyed before it: the shared pointer is cleared before
    // the painter ends, also when a drawing throws, and no helper later draws through a dead
    // painter.
    struct Release {
        QPainter*& open;
        ~Release() { open = nullptr; }
    } release{m_offscreenPainter};

    // Reloads only when the visible range changed, which picks up offsets moved by scrolling.
    LoadVisibleSheets(false);
    const auto level = static_cast<std::size_t>(Level);
    // When one sheet is narrower or lower than the panel, the picture is cleared to white first so
    // parts no sheet covers do not keep the previous picture.
    if (m_pyramid->SheetWidth[level] < width() || m_pyramid->SheetHeight[level] < height()) {
        painter.fillRect(0, 0, width(), height(), m_whiteBrush);
    }
    DrawSheets();
    // Mode 2, set while a scroll bar is dragged, draws sheets only and walks neither table.
    if (PaintMode == 1) {
        // Both tables are walked to their ends.
        WaitCursor wait;
        DrawRoute();
        m_host.forEachTiePoint([this](const TiePointRow& row) { DrawTiePoint(row); });
    }
}

void TmPanel::Paint() {
    if (!mapShown()) {
        return;
    }
    compose();
    // The rubber band is drawn over the picture, not into it, so a full recompose drops it.
    m_rubberBand.reset();
    showOffscreen();
}

void TmPanel::showOffscreen() {
    // repaint paints synchronously, so the flag is set only for this one paint event and tells it
    // to copy the image without recomposing.
    m_showOnly = true;
    repaint();
    m_showOnly = false;
}

void TmPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!mapShown()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Paint events raised by the system (exposure, resize) recompose fully and also drop the
    // rubber band.
    if (!m_showOnly) {
        m_rubberBand.reset();
        // A table that fails while it is walked must not throw through the event loop.
        platform::vcl::guarded(this, [this] { compose(); });
    }
    // Only the part of the image inside the panel is copied: a 1920 by 1080 image on a 2000 by 900
    // panel copies 1920 by 900, and a strip 80 wide on the right gets window colour.
    const QRect shown = QRect(0, 0, width(), height()).intersected(m_offscreen.rect());
    painter.drawImage(QPoint(0, 0), m_offscreen, shown);
    // A panel larger than the screen the image was made for shows nothing of the map beyond it.
    if (shown != rect()) {
        for (const QRect& part : QRegion(rect()).subtracted(shown)) {
            painter.fillRect(part, palette().window());
        }
    }
    // Drawn onto the widget only, so the off-screen picture stays intact for the next mouse move.
    if (m_rubberBand) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(m_redPen);
        painter.drawLine(*m_rubberBand);
    }
}

void TmPanel::UpdateScrollBars() {
    if (m_scrollH == nullptr || m_scrollV == nullptr) {
        return;
    }
    const ViewFrame f = frame();
    // A bar's range is the positions its top (left) edge can take: map size less the page.
    const QSignalBlocker blockH(m_scrollH);
    const QSignalBlocker blockV(m_scrollV);
    // Map 3000 wide on a 1000 panel gives range 0 to 2000 with page 1000; ViewOffsetY counts from
    // the map's bottom, so vertical offset 0 puts that bar at its maximum.
    m_scrollH->setRange(0, std::max(0, f.mapWidth - f.panelWidth));
    m_scrollV->setRange(0, std::max(0, f.mapHeight - f.panelHeight));
    m_scrollH->setPageStep(std::max(1, f.panelWidth));
    m_scrollV->setPageStep(std::max(1, f.panelHeight));
    m_scrollH->setValue(ViewOffsetX);
    // Inverted: the bar's top end shows the map's north edge.
    m_scrollV->setValue(m_scrollV->maximum() - ViewOffsetY);
}

void TmPanel::ChangeLevel(std::int32_t delta) {
    const std::int32_t old = Level;
    Level += delta;
    // Out of range the level is pinned to the nearest end, and the call returns without moving the
    // offsets or repainting.
    if (Level < 0) {
        Level = 0;
        return;
    }
    const std::int32_t count = m_pyramid != nullptr ? m_pyramid->LevelCount : 0;
    if (Level >= count) {
        Level = std::max(count - 1, 0);
        return;
    }
    const auto now = static_cast<std::size_t>(Level);
    const auto before = static_cast<std::size_t>(old);
    // Each axis scales by the new level's map size over the old one; an old size of 0 gives factor
    // 0.
    const auto factor = [](std::int32_t newSize, std::int32_t oldSize) {
        return oldSize == 0 ? 0.0f
                            : static_cast<float>(static_cast<double>(newSize) / static_cast<double>(oldSize));
    };
    const float kx = factor(m_pyramid->MapWidth[now], m_pyramid->MapWidth[before]);
    const float ky = factor(m_pyramid->MapHeight[now], m_pyramid->MapHeight[before]);
    // Keeps the map point at the panel centre in place: panel 1000 wide, offset 1000 and factor 2
    // give (500 + 1000) × 2 − 500 = 2500, then clamped to the new map.
    ViewOffsetX = levelChangeOffset(ViewOffsetX, width(), kx, m_pyramid->MapWidth[now]);
    ViewOffsetY = levelChangeOffset(ViewOffsetY, height(), ky, m_pyramid->MapHeight[now]);
    UpdateScrollBars();
    LoadVisibleSheets(true);
    Paint();
}

void TmPanel::ScrollBarHScroll(int scrollCode, int scrollPos) {
    if (!mapShown()) {
        return;
    }
    // kEndScroll marks the end of a drag of the bar; only then are route and tie points drawn
    // again (mode 1), while during the drag mode 2 draws sheets only.
    PaintMode = scrollCode == kEndScroll ? 1 : 2;
    ViewOffsetX = clampOffset(scrollPos, frame().mapWidth, width());
    Paint();
}

void TmPanel::ScrollBarVScroll(int scrollCode, int scrollPos) {
    if (!mapShown()) {
        return;
    }
    PaintMode = scrollCode == kEndScroll ? 1 : 2;
    const ViewFrame f = frame();
    // The bar runs from the map's top, so the offset from the bottom is map − panel − position:
    // map 3000, panel 1000 and position 0 give 2000.
    ViewOffsetY = clampOffset(f.mapHeight - f.panelHeight - scrollPos, f.mapHeight, f.panelHeight);
    Paint();
}

void TmPanel::MouseDown(Qt::MouseButton, bool shift, int x, int y) {
    if (!mapShown()) {
        return;
    }
    const ViewFrame f = frame();
    const DetailedPoint p = PanelToDetailed(f, x, y);
    const double kx = f.mapWidth == 0 ? 0.0 : static_cast<double>(f.detailedMapWidth) / f.mapWidth;
    // The pick radius is MarkerSize + 1 panel pixels in detailed pixels: MarkerSize 3, detailed
    // width 8000 and level width 2000 give 4 × 4 = 16.
    const std::int32_t r = truncToInt((MarkerSize + 1) * kx);
    const std::optional<RoutePick> pick = m_host.pickRoutePoint(p.x, p.y, r);
    if (!pick) {
        // A click away from every route point ends any drag.
        DragLon = DragLat = 0;
        DragStartX = DragStartY = 0;
        return;
    }
    m_host.showStatus(QString("ID:%1  Долгота: %2  Широта: %3")
                          .arg(pick->VehicleID)
                          .arg(platform::vcl::qs(platform::vcl::FloatToStr(pick->PositionX)))
                          .arg(platform::vcl::qs(platform::vcl::FloatToStr(pick->PositionY))));
    if (shift) {
        // The drag keeps the picked point's coordinates and the press position, where the rubber
        // band starts.
        DragLon = pick->PositionX;
        DragLat = pick->PositionY;
        DragStartX = x;
        DragStartY = y;
    }
}

void TmPanel::MouseMove(bool shift, int x, int y) {
    if (!mapShown() || !shift || !dragActive()) {
        return;
    }
    // The line runs from the press position to the mouse; showOffscreen shows it over the picture
    // without recomposing.
    m_rubberBand = QLine(DragStartX, DragStartY, x, y);
    showOffscreen();
}

void TmPanel::MouseUp(Qt::MouseButton button, bool shift, int x, int y) {
    if (!mapShown()) {
        return;
    }
    if (shift && dragActive()) {
        const DetailedPoint p = PanelToDetailed(frame(), x, y);
        // The release ties the detailed pixel under the mouse to the picked point's longitude and
        // latitude; clearing DragLon ends the drag, and the full paint shows the new tie point.
        m_host.appendTiePoint(p.x, p.y, DragLon, DragLat);
        DragLon = 0;
        Paint();
        return;
    }
    if (button == Qt::RightButton) {
        const DetailedPoint p = PanelToDetailed(frame(), x, y);
        // A right click adds a route point by hand and draws its marker (course 0, tip up)
        // straight into the off-screen picture; no painter is open here, so onOffscreen opens one.
        m_host.appendManualRoutePoint(p.x, p.y);
        DrawRouteMarker(x, y, 0);
        m_rubberBand.reset();
        showOffscreen();
    }
}

void TmPanel::mousePressEvent(QMouseEvent* event) {
    // The event position is rounded to whole panel pixels.
    const QPoint at = event->position().toPoint();
    platform::vcl::guarded(this, [&] {
        MouseDown(event->button(), event->modifiers().testFlag(Qt::ShiftModifier), at.x(), at.y());
    });
}

void TmPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    platform::vcl::guarded(
        this, [&] { MouseMove(event->modifiers().testFlag(Qt::ShiftModifier), at.x(), at.y()); });
}

void TmPanel::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    platform::vcl::guarded(this, [&] {
        MouseUp(event->button(), event->modifiers().testFlag(Qt::ShiftModifier), at.x(), at.y());
    });
}

} // namespace georef::ui
