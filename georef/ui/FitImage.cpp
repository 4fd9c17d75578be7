#include "georef/ui/FitImage.h"

#include <QPaintEvent>
#include <QPainter>

namespace georef::ui {

FitImage::FitImage(QWidget* parent) : QWidget(parent) {
    setObjectName("Image1");
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void FitImage::resetBitmap() {
    m_bitmap = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_bitmap.fill(Qt::white);
    m_changed = rect();
}

void FitImage::showChanged() {
    const QRect area = m_changed & rect();
    m_changed = QRect();
    if (!area.isEmpty()) {
        repaint(area);
    }
}

void FitImage::paintEvent(QPaintEvent* event) {
    // Only the part asked for is copied: a fitting run repaints small parts many times a second.
    const QRect area = event->rect();
    QPainter painter(this);
    if (!m_bitmap.rect().contains(area)) {
        painter.fillRect(area, Qt::white);
    }
    painter.drawImage(area.topLeft(), m_bitmap, area);
}

} // namespace georef::ui
