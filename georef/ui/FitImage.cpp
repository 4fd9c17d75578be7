#include "georef/ui/FitImage.h"

#include <QPainter>

namespace georef::ui {

FitImage::FitImage(QWidget* parent) : QWidget(parent) {
    setObjectName("Image1");
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void FitImage::resetBitmap() {
    m_bitmap = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_bitmap.fill(Qt::white);
}

void FitImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(QPoint(0, 0), m_bitmap);
}

} // namespace georef::ui
