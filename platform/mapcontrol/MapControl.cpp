#include "platform/mapcontrol/MapControl.h"

#include "platform/mapcontrol/PropertyDialog.h"
#include "platform/vcl/Dialogs.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>

#include <cmath>

namespace platform::mapcontrol {

namespace {

// A press and release closer than this many pixels is a click, not a drag.
constexpr double kDragThreshold = 4;
// Factor of one zoom-in or zoom-out click.
constexpr double kClickZoomFactor = 2;

} // namespace

TMap::TMap(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setViewSize(width(), height());
    setChangeListener([this] { scheduleRedraw(); });
    setSizeSource([this]() -> std::optional<std::pair<int, int>> {
        if (QThread::currentThread() != thread()) {
            return std::nullopt;
        }
        return std::make_pair(width(), height());
    });
}

TMap::~TMap() {
    setChangeListener({});
    setSizeSource({});
}

void TMap::MousePointer(int pointer) {
    m_mousePointer = pointer;
    switch (pointer) {
    case kPointerPan:
        setCursor(Qt::OpenHandCursor);
        break;
    case kPointerZoomIn:
    case kPointerZoomOut:
        setCursor(Qt::CrossCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void TMap::CurrentTool(int tool) {
    if (tool != kToolArrow && tool != kToolPan && tool != kToolZoomIn && tool != kToolZoomOut) {
        throw MapError("CurrentTool: unknown tool " + std::to_string(tool));
    }
    m_currentTool = tool;
}

void TMap::PropertyPage() {
    PropertyDialog dialog(*this, this);
    dialog.exec();
}

// May run on any thread: only an atomic flag and a queued call, never the widget itself.
void TMap::scheduleRedraw() {
    if (m_redrawPending.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { redraw(); }, Qt::QueuedConnection);
}

void TMap::redraw() {
    m_redrawPending.store(false);
    if (isVisible()) {
        repaint();
    }
    emit MapDraw(this, 1);
}

void TMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTo(painter, 0, 0);
    if (m_pressAt && m_dragAt && m_currentTool == kToolZoomIn) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(*m_pressAt, *m_dragAt).normalized());
    }
}

void TMap::resizeEvent(QResizeEvent* event) {
    setViewSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

void TMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressAt = event->position();
    m_dragAt.reset();
    m_panStartX = CenterX();
    m_panStartY = CenterY();
    if (m_currentTool == kToolPan && m_mousePointer == kPointerPan) {
        setCursor(Qt::ClosedHandCursor); // the hand holds the map while it moves
    }
}

void TMap::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressAt) {
        return;
    }
    m_dragAt = event->position();
    // A view the map refuses (a zoom or centre beyond any number) is reported, never thrown
    // through the event loop.
    platform::vcl::guarded(this, [&] { dragTo(); });
}

void TMap::dragTo() {
    if (m_currentTool == kToolPan) {
        // Moving the centre against the drag keeps the grabbed map point under the cursor.
        float sx0 = static_cast<float>(m_pressAt->x()), sy0 = static_cast<float>(m_pressAt->y());
        float sx1 = static_cast<float>(m_dragAt->x()), sy1 = static_cast<float>(m_dragAt->y());
        CenterX(m_panStartX);
        CenterY(m_panStartY);
        double mx0 = 0, my0 = 0, mx1 = 0, my1 = 0;
        ConvertCoord(&sx0, &sy0, &mx0, &my0, kScreenToMap);
        ConvertCoord(&sx1, &sy1, &mx1, &my1, kScreenToMap);
        CenterX(m_panStartX - (mx1 - mx0));
        CenterY(m_panStartY - (my1 - my0));
    } else if (m_currentTool == kToolZoomIn) {
        update();
    }
}

void TMap::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        return;
    }
    const QPointF from = *m_pressAt;
    const QPointF to = event->position();
    m_pressAt.reset();
    m_dragAt.reset();
    MousePointer(m_mousePointer);
    const bool dragged = std::hypot(to.x() - from.x(), to.y() - from.y()) >= kDragThreshold;
    platform::vcl::guarded(this, [&] {
        if (m_currentTool == kToolZoomIn && dragged) {
            applyZoomRect(QRectF(from, to).normalized());
        } else if (!dragged) {
            applyClick(to);
        }
    });
    if (m_currentTool == kToolZoomIn && dragged) {
        update(); // the dragged rectangle goes whether the zoom was taken or not
    }
}

void TMap::applyClick(QPointF at) {
    if (m_currentTool != kToolZoomIn && m_currentTool != kToolZoomOut) {
        return;
    }
    float sx = static_cast<float>(at.x()), sy = static_cast<float>(at.y());
    double mx = 0, my = 0;
    ConvertCoord(&sx, &sy, &mx, &my, kScreenToMap);
    const double zoom = Zoom();
    Zoom(m_currentTool == kToolZoomIn ? zoom / kClickZoomFactor : zoom * kClickZoomFactor);
    CenterX(mx);
    CenterY(my);
}

void TMap::applyZoomRect(QRectF rect) {
    float sx = static_cast<float>(rect.center().x()), sy = static_cast<float>(rect.center().y());
    double mx = 0, my = 0;
    ConvertCoord(&sx, &sy, &mx, &my, kScreenToMap);
    // The new view shows the whole rectangle: the larger of its two sides relative to the view fills it.
    const double fraction =
        std::max(rect.width() / std::max(width(), 1), rect.height() / std::max(height(), 1));
    Zoom(Zoom() * fraction);
    CenterX(mx);
    CenterY(my);
}

} // namespace platform::mapcontrol
