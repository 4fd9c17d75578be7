#pragma once

#include "georef/ui/SheetCache.h"
#include "georef/ui/ViewGeometry.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPen>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QPainter;
class QScrollBar;

namespace georef {
struct MapState;
}

namespace georef::ui {

// A route point as the overlays draw it (detailed pixels).
struct RouteMarkerRow {
    std::int32_t PixelX = 0;
    std::int32_t PixelY = 0;
    std::int32_t Course = 0;
};

// A tie point as the overlays draw it: where the grid puts it (PX, PY) and where it lies.
struct TiePointRow {
    std::int32_t ID = 0;
    std::int32_t AbsPixelX = 0;
    std::int32_t AbsPixelY = 0;
    std::int32_t PX = 0;
    std::int32_t PY = 0;
};

// The route point found under the mouse.
struct RoutePick {
    std::int32_t VehicleID = 0;
    double PositionX = 0; // longitude
    double PositionY = 0; // latitude
};

// What the panel needs of the window that holds the tables and the status bar.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    // Walk the route table (DrawRoute) and the tie-point table (Paint), each to its end.
    virtual void forEachRoutePoint(const std::function<void(const RouteMarkerRow&)>& draw) = 0;
    virtual void forEachTiePoint(const std::function<void(const TiePointRow&)>& draw) = 0;
    // The last route point, in table order, whose detailed pixel differs from (px, py) by less
    // than r on both axes.
    virtual std::optional<RoutePick> pickRoutePoint(std::int32_t px, std::int32_t py, std::int32_t r) = 0;
    virtual void showStatus(const QString& text) = 0;
    // A new tie point at detailed pixel (absX, absY) for the route point at (lon, lat).
    virtual void appendTiePoint(std::int32_t absX, std::int32_t absY, double lon, double lat) = 0;
    // A route point added by hand at detailed pixel (px, py).
    virtual void appendManualRoutePoint(std::int32_t px, std::int32_t py) = 0;
};

// The map view of the page "Карта": the sheets of one level scrolled to the view offsets, with
// the route markers and tie points over them. Everything is composed in an off-screen image as
// large as the primary screen and copied to the widget in one operation.
class TmPanel : public QWidget {
    Q_OBJECT
public:
    TmPanel(QWidget* owner, PanelHost& host);
    ~TmPanel() override;

    // The loaded map (not owned); nullptr or a state without levels means no map.
    void setMap(const georef::MapState* map) { m_pyramid = map; }
    void setScrollBars(QScrollBar* horizontal, QScrollBar* vertical);

    // View state.
    std::int32_t Level = 0;
    std::int32_t ViewOffsetX = 0;
    std::int32_t ViewOffsetY = 0;
    std::int32_t MarkerSize = 3;
    // 0: no map, nothing drawn; 1: sheets, route and tie points; 2: sheets only (scrolling).
    std::int32_t PaintMode = 0;

    // Composes the whole picture and shows it at once.
    void Paint();
    void UpdateScrollBars();
    void ChangeLevel(std::int32_t delta);
    void ScrollBarHScroll(int scrollCode, int scrollPos);
    void ScrollBarVScroll(int scrollCode, int scrollPos);
    static constexpr int kEndScroll = 8;

    // First view of a newly loaded map: level 0 centred, sheets reloaded, full picture.
    void ShowNewMap();

    void LoadVisibleSheets(bool force);
    void DrawSheets();
    void DrawRoute();
    void DrawTiePoint(const TiePointRow& row);
    void DrawRouteMarker(std::int32_t x, std::int32_t y, std::int32_t course);

    // Mouse actions in panel pixels; shift: the Shift key is held.
    void MouseDown(Qt::MouseButton button, bool shift, int x, int y);
    void MouseMove(bool shift, int x, int y);
    void MouseUp(Qt::MouseButton button, bool shift, int x, int y);

    ViewFrame frame() const;
    const QImage& offscreen() const { return m_offscreen; }
    const SheetCache& cache() const { return m_cache; }
    bool dragActive() const { return DragLon > 0.0; }

    // Drag state: the route point a Shift-drag started on and where it started.
    double DragLon = 0;
    double DragLat = 0;
    std::int32_t DragStartX = 0;
    std::int32_t DragStartY = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool mapShown() const;
    void compose();
    void showOffscreen();

    PanelHost& m_host;
    const georef::MapState* m_pyramid = nullptr;
    QScrollBar* m_scrollH = nullptr;
    QScrollBar* m_scrollV = nullptr;
    SheetCache m_cache;

    QImage m_offscreen;
    QPainter* m_offscreenPainter = nullptr; // open only while the picture is composed
    const QBrush m_whiteBrush{QColor::fromRgba(0xFFFFFFFF)};
    const QBrush m_redBrush{QColor::fromRgba(0xFFFF0000)};
    const QBrush m_greenBrush{QColor::fromRgba(0xFF00FF00)};
    const QBrush m_labelBrush{QColor::fromRgba(0xFFE8E3C1)};
    const QPen m_redPen{QBrush(QColor::fromRgba(0xFFFF0000)), 2.0};
    const QPen m_blackPen{QBrush(QColor::fromRgba(0xFF000000)), 2.0};
    QFont m_labelFont;

    // What the next paint event shows: a full composition, or the off-screen picture as it stands
    // with the rubber band of a drag over it.
    bool m_showOnly = false;
    std::optional<QLine> m_rubberBand;
};

} // namespace georef::ui
