#pragma once

#include "platform/mapcontrol/MapCore.h"

#include <QWidget>

#include <atomic>
#include <optional>

class QPaintEvent;
class QMouseEvent;
class QResizeEvent;
class QImage;

namespace platform::mapcontrol {

// MousePointer values.
inline constexpr int kPointerArrow = 0;
inline constexpr int kPointerPan = 17;
inline constexpr int kPointerZoomIn = 19;
inline constexpr int kPointerZoomOut = 20;

// CurrentTool values.
inline constexpr int kToolArrow = 1000;
inline constexpr int kToolPan = 1001;
inline constexpr int kToolZoomIn = 1003;
inline constexpr int kToolZoomOut = 1004;

// The map control as a window (Map1). The map operations come from MapCore; this adds the
// mouse tools, the property dialog and the draw event.
//
// Every change of the picture, from any thread, schedules one redraw on the window thread; the
// redraw repaints the control (when shown) and then emits MapDraw. Calls from a worker thread
// never touch the widget itself.
class TMap : public QWidget, public MapCore {
    Q_OBJECT
public:
    explicit TMap(QWidget* parent = nullptr);
    ~TMap() override;

    int MousePointer() const { return m_mousePointer; }
    void MousePointer(int pointer);
    int CurrentTool() const { return m_currentTool; }
    // kToolArrow, kToolPan, kToolZoomIn or kToolZoomOut; another value raises MapError.
    void CurrentTool(int tool);

    // The control's own modal dialog: zoom, centre, title and layer visibility, applied on OK.
    void PropertyPage();

    using MapCore::PaintTo;

signals:
    // OnMapDraw: after every redraw, on the window thread. flag is always 1 (the view was drawn).
    void MapDraw(QObject* sender, int flag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scheduleRedraw();
    void redraw();
    void dragTo();
    void applyClick(QPointF at);
    void applyZoomRect(QRectF rect);

    int m_mousePointer = kPointerArrow;
    int m_currentTool = kToolArrow;
    std::atomic<bool> m_redrawPending{false};
    std::optional<QPointF> m_pressAt;
    std::optional<QPointF> m_dragAt;
    double m_panStartX = 0;
    double m_panStartY = 0;
};

} // namespace platform::mapcontrol
