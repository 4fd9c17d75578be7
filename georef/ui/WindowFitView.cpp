#include "georef/ui/WindowFitView.h"

#include "georef/core/MapState.h"
#include "georef/ui/FitImage.h"
#include "georef/ui/Mainf.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>

namespace georef::ui {

namespace {

// Class-library colours hold blue in the high byte and red in the low one.
QColor colourOf(FitColor colour) {
    const auto v = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

} // namespace

void WindowFitView::clearImage() {
    FitImage* image = m_window.Image1;
    if (image->bitmap().size() != image->size()) {
        image->resetBitmap();
    }
    image->bitmap().fill(Qt::white);
}

void WindowFitView::drawFitDot(std::int32_t x, std::int32_t y, FitColor fill, FitColor outline,
                               std::int32_t radius, std::int32_t tiePointId) {
    QImage& bitmap = m_window.Image1->bitmap();
    if (bitmap.isNull()) {
        m_window.Image1->resetBitmap();
    }
    const georef::MapState& map = m_window.map();
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    if (!georef::fitImagePoint(x, y, m_window.Image1->width(), m_window.Image1->height(), map.detailedWidth(),
                               map.detailedHeight(), sx, sy)) {
        return;
    }
    QPainter painter(&bitmap);
    painter.setBrush(colourOf(fill));
    painter.setPen(QPen(colourOf(outline), 1));
    painter.drawEllipse(QRect(sx - radius, sy - radius, 2 * radius, 2 * radius));
    // Lime and green dots stand for tie points only; an ID of 0 (an emptied field) is written too.
    if (m_window.CheckBox1->isChecked() && (fill == FitColor::clGreen || fill == FitColor::clLime)) {
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(colourOf(fill));
        painter.setFont(m_window.font());
        painter.drawText(QPoint(sx + 2, sy - 2 + painter.fontMetrics().ascent()),
                         QString::number(tiePointId));
    }
}

void WindowFitView::repaintImage() {
    m_window.Image1->repaint();
}

void WindowFitView::showFitError(double error) {
    QLineEdit* edit = m_window.Edit(39);
    edit->setText(platform::vcl::qs(platform::vcl::FloatToStr(error)));
    edit->repaint();
}

void WindowFitView::showFinishedLevel(std::int32_t level) {
    QLineEdit* edit = m_window.Edit(43);
    edit->setText(QString::number(level));
    edit->repaint();
}

bool WindowFitView::confirmStart() {
    return platform::vcl::Confirm("Start?", TMainW::kConfirmCaption, &m_window);
}

} // namespace georef::ui
