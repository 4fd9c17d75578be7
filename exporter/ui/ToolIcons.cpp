/*
 * Paints each tool-bar icon with QPainter on a transparent 16 x 16 pixmap and wraps the pixmap in
 * a QIcon. The two zoom icons share one magnifier drawing and differ only in the vertical stroke
 * that turns the minus into a plus.
 */
#include "exporter/ui/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace exporter {
namespace {

void drawMagnifier(QPainter& p, bool plus) {
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(220, 235, 255));
    // The lens spans 1.5 to 10.5 on both axes, so its centre is (6, 6). Both bars of the sign run
    // from 3.5 to 8.5 through that centre, and the handle starts at the lens's lower right.
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(QColor(90, 60, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    p.setPen(QPen(Qt::black, 1.4));
    p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
    if (plus) {
        p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    }
}

} // namespace

QIcon toolIcon(ToolIcon kind) {
    QPixmap pixmap(16, 16);
    // A QPixmap created with a size has undefined contents, so it is cleared to transparent before
    // painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case ToolIcon::OpenFolder:
        p.setPen(QColor(120, 90, 20));
        p.setBrush(QColor(250, 210, 90));
        p.drawPolygon(QPolygonF({{1, 4}, {6, 4}, {7, 6}, {14, 6}, {14, 14}, {1, 14}}));
        p.setBrush(QColor(255, 235, 150));
        p.drawPolygon(QPolygonF({{3, 8}, {15.5, 8}, {13.5, 14}, {1, 14}}));
        break;
    case ToolIcon::FloppyDisk:
        p.setPen(Qt::black);
        p.setBrush(QColor(40, 70, 160));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 2, 8, 5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(4, 9.5, 8, 5));
        break;
    case ToolIcon::Arrow: {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({{3, 1}, {3, 13}, {6, 10}, {8.5, 15}, {10.5, 14}, {8, 9}, {12, 9}}));
        break;
    }
    case ToolIcon::Hand: {
        p.setPen(Qt::black);
        p.setBrush(QColor(255, 225, 190));
        QPainterPath hand;
        // The fingers are four 2.5-wide rounded rectangles at x = 4, 6.5, 9 and 11.5. The outer
        // two start 1.5 lower, so they come out shorter.
        for (int finger = 0; finger < 4; ++finger) {
            hand.addRoundedRect(
                QRectF(4 + finger * 2.5, 1.5 + (finger == 0 || finger == 3 ? 1.5 : 0), 2.5, 8), 1.2, 1.2);
        }
        hand.addRoundedRect(QRectF(4, 7, 10, 8), 2.5, 2.5);
        // This thumb sticks out to the left of the palm, from x = 1.
        hand.addRoundedRect(QRectF(1, 7, 4.5, 2.5), 1.2, 1.2);
        // simplified() unites the overlapping rounded rectangles into one outline, so the pen
        // draws no edges inside the hand.
        p.drawPath(hand.simplified());
        break;
    }
    case ToolIcon::ZoomOut:
        drawMagnifier(p, false);
        break;
    case ToolIcon::ZoomIn:
        drawMagnifier(p, true);
        break;
    }
    // Painting is ended before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace exporter
