/*
 * Draws the dots, labels and error of a fitting run on the main window's Image1 and its edit
 * fields, and records which parts of the image changed. Dots are copied pixel by pixel from cached
 * stamps straight into the bitmap, while labels go through a painter that stays open until
 * endPainting(); each call here that replaces or shows the bitmap ends painting first.
 * repaintImage() limits showing to the screen's refresh rate, and flush() shows the pending pixels
 * and the last error. beginChanges(), markDot() and dotTouchesChanges() share a grid of
 * kCell-pixel cells marked since the last beginChanges().
 */
#include "georef/ui/WindowFitView.h"

#include "georef/core/MapState.h"
#include "georef/ui/FitImage.h"
#include "georef/ui/Mainf.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <limits>
#include <tuple>

namespace georef::ui {

namespace {

// Class-library colours hold blue in the high byte and red in the low one.
QColor colourOf(FitColor colour) {
    // For example, a value of 0x0000FF becomes QColor(255, 0, 0), which is red.
    const auto v = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

} // namespace

WindowFitView::WindowFitView(TMainW& window) : m_window(window) {}

WindowFitView::~WindowFitView() = default;

// Opened lazily on the first label of a frame and kept open until endPainting(), so a run of
// labels shares one painter.
QPainter& WindowFitView::painter() {
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_window.Image1->bitmap());
    }
    return *m_painter;
}

void WindowFitView::endPainting() {
    m_painter.reset();
}

// The painter is ended first because the bitmap it targets may be replaced just below; the bitmap
// is rebuilt only when the widget's size has changed.
void WindowFitView::clearImage() {
    endPainting();
    FitImage* image = m_window.Image1;
    if (image->bitmap().size() != image->size()) {
        image->resetBitmap();
    }
    image->bitmap().fill(Qt::white);
    image->markChanged(image->rect());
}

const std::vector<WindowFitView::StampPixel>& WindowFitView::stamp(FitColor fill, FitColor outline,
                                                                   std::int32_t radius) {
    // Cached per (fill, outline, radius); references stay valid because std::map never moves its
    // values when others are added.
    const auto key = std::make_tuple(fill, outline, radius);
    const auto found = m_stamps.find(key);
    if (found != m_stamps.end()) {
        return found->second;
    }
    // The dot as the painter draws it around the centre of a transparent image: a circle in the
    // bounding box (x - r, y - r, 2r, 2r), filled and outlined one pixel wide, not smoothed.
    const int centre = std::clamp(radius, 0, 64) + 2;
    QImage canvas(2 * centre + 1, 2 * centre + 1, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setBrush(colourOf(fill));
        painter.setPen(QPen(colourOf(outline), 1));
        painter.drawEllipse(QRect(centre - radius, centre - radius, 2 * radius, 2 * radius));
    }
    std::vector<StampPixel> pixels;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb colour = canvas.pixel(x, y);
            if (qAlpha(colour) != 0) {
                // Offsets are taken from the centre, and alpha is forced opaque so the copy
                // overwrites whatever the bitmap holds there.
                pixels.push_back({x - centre, y - centre, colour | 0xFF000000u});
            }
        }
    }
    return m_stamps.emplace(key, std::move(pixels)).first->second;
}

bool WindowFitView::labelled(FitColor fill) const {
    // Lime and green dots stand for tie points only; an ID of 0 (an emptied field) is written too.
    return m_window.CheckBox1->isChecked() && (fill == FitColor::clGreen || fill == FitColor::clLime);
}

// fitImagePoint maps the detailed point to an image pixel and fails when the point is not drawn;
// for radius 3 at (10, 10) the area is x and y 6..14.
QRect WindowFitView::dotArea(std::int32_t x, std::int32_t y, std::int32_t radius, FitColor fill) const {
    const FitImage* image = m_window.Image1;
    const georef::MapState& map = m_window.map();
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    if (!georef::fitImagePoint(x, y, image->width(), image->height(), map.detailedWidth(),
                               map.detailedHeight(), sx, sy)) {
        return {};
    }
    // The circle with its outline, and a margin; the label's opaque box below and right of it.
    QRect area(sx - radius - 1, sy - radius - 1, 2 * radius + 3, 2 * radius + 3);
    if (labelled(fill)) {
        const QFontMetrics metrics(m_window.font());
        area |=
            QRect(sx + 1, sy - 3,
                  metrics.horizontalAdvance(QString::number(std::numeric_limits<std::int32_t>::min())) + 4,
                  metrics.height() + 3);
    }
    return area;
}

void WindowFitView::drawFitDot(std::int32_t x, std::int32_t y, FitColor fill, FitColor outline,
                               std::int32_t radius, std::int32_t tiePointId) {
    FitImage* image = m_window.Image1;
    // An open painter would still point at the old bitmap, so it is ended before the bitmap is
    // rebuilt.
    if (image->bitmap().isNull()) {
        endPainting();
        image->resetBitmap();
    }
    const georef::MapState& map = m_window.map();
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    if (!georef::fitImagePoint(x, y, image->width(), image->height(), map.detailedWidth(),
                               map.detailedHeight(), sx, sy)) {
        return;
    }
    // The circle is copied from a stamp that the painter drew once: a run draws hundreds of
    // thousands of dots, and the stamp's pixels are the painter's own.
    QImage& bitmap = image->bitmap();
    auto* pixels = reinterpret_cast<QRgb*>(bitmap.bits());
    // The stride counts 32-bit pixels per line; the bounds check clips dots that reach past an
    // edge of the bitmap.
    const auto stride = static_cast<std::ptrdiff_t>(bitmap.bytesPerLine() / 4);
    const int width = bitmap.width();
    const int height = bitmap.height();
    for (const StampPixel& dot : stamp(fill, outline, radius)) {
        const int px = sx + dot.dx;
        const int py = sy + dot.dy;
        if (px >= 0 && py >= 0 && px < width && py < height) {
            pixels[py * stride + px] = dot.colour;
        }
    }
    if (labelled(fill)) {
        QPainter& p = painter();
        p.setPen(Qt::black);
        // The opaque background in the fill colour is the label's box; transparent mode is
        // restored for later text.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(colourOf(fill));
        p.setFont(m_window.font());
        p.drawText(QPoint(sx + 2, sy - 2 + p.fontMetrics().ascent()), QString::number(tiePointId));
        p.setBackgroundMode(Qt::TransparentMode);
    }
    const QRect area = dotArea(x, y, radius, fill);
    // The area is marked for the next showChanged() and also in the change grid.
    image->markChanged(area);
    markArea(area);
}

void WindowFitView::beginChanges() {
    // Only the cells set since the last call are cleared, so the cost follows the changes rather
    // than the image size.
    for (const std::size_t cell : m_marked) {
        m_changed[cell] = 0;
    }
    m_marked.clear();
    m_markedBounds = QRect();
    // Rounded up: a 100-pixel-wide image has 13 columns of 8-pixel cells.
    const QSize grid((m_window.Image1->width() + kCell - 1) / kCell,
                     (m_window.Image1->height() + kCell - 1) / kCell);
    if (grid != m_cellGrid) {
        m_cellGrid = grid;
        // A new image size empties the grid, because old cell indices would point to other places.
        m_changed.assign(static_cast<std::size_t>(grid.width()) * static_cast<std::size_t>(grid.height()), 0);
    }
}

void WindowFitView::markArea(const QRect& area) {
    m_markedBounds |= area;
    // Cells outside the image are dropped by the intersection; the flag keeps each cell in
    // m_marked only once.
    const QRect cells = QRect(QPoint(area.left() / kCell, area.top() / kCell),
                              QPoint(area.right() / kCell, area.bottom() / kCell)) &
                        QRect(QPoint(0, 0), m_cellGrid);
    for (int cy = cells.top(); cy <= cells.bottom(); ++cy) {
        for (int cx = cells.left(); cx <= cells.right(); ++cx) {
            const auto cell = static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_cellGrid.width()) +
                              static_cast<std::size_t>(cx);
            if (m_changed[cell] == 0) {
                m_changed[cell] = 1;
                m_marked.push_back(cell);
            }
        }
    }
}

void WindowFitView::markDot(std::int32_t x, std::int32_t y, std::int32_t radius, FitColor fill) {
    markArea(dotArea(x, y, radius, fill));
}

bool WindowFitView::dotTouchesChanges(std::int32_t x, std::int32_t y, std::int32_t radius,
                                      FitColor fill) const {
    const QRect area = dotArea(x, y, radius, fill);
    // The bounding rectangle rejects most dots cheaply before the cells are checked.
    if (area.isEmpty() || !area.intersects(m_markedBounds)) {
        return false;
    }
    // Cell granularity may report a touch for a dot that only shares a cell with a change.
    const QRect cells = QRect(QPoint(area.left() / kCell, area.top() / kCell),
                              QPoint(area.right() / kCell, area.bottom() / kCell)) &
                        QRect(QPoint(0, 0), m_cellGrid);
    for (int cy = cells.top(); cy <= cells.bottom(); ++cy) {
        for (int cx = cells.left(); cx <= cells.right(); ++cx) {
            if (m_changed[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_cellGrid.width()) +
                          static_cast<std::size_t>(cx)] != 0) {
                return true;
            }
        }
    }
    return false;
}

void WindowFitView::repaintImage() {
    // At most once a screen refresh: a repaint more often shows nothing more and costs the run.
    const QScreen* screen = m_window.screen();
    // Falls back to 60 Hz, about 16.7 ms per frame, when the screen reports no rate.
    const double rate = screen != nullptr && screen->refreshRate() > 0 ? screen->refreshRate() : 60.0;
    // The timer is invalid until the first flush, so the first call always shows the image.
    if (m_lastFrame.isValid() && static_cast<double>(m_lastFrame.elapsed()) < 1000.0 / rate) {
        return;
    }
    flush();
}

void WindowFitView::flush() {
    // Ended so that the painter's text is in the bitmap before it is shown.
    endPainting();
    if (m_pendingError) {
        QLineEdit* edit = m_window.Edit(39);
        edit->setText(platform::vcl::qs(platform::vcl::FloatToStr(*m_pendingError)));
        // repaint() paints the field at once instead of waiting for the event loop.
        edit->repaint();
        m_pendingError.reset();
    }
    m_window.Image1->showChanged();
    m_lastFrame.restart();
}

void WindowFitView::showFitError(double error) {
    // Only the latest error is kept; earlier values that were never shown are dropped.
    m_pendingError = error;
}

void WindowFitView::showFinishedLevel(std::int32_t level) {
    // Written and repainted at once, without the frame limit that applies to the dots.
    QLineEdit* edit = m_window.Edit(43);
    edit->setText(QString::number(level));
    edit->repaint();
}

bool WindowFitView::confirmStart() {
    // The preview is on screen while the operator decides, and stays after "No".
    flush();
    return platform::vcl::Confirm("Start?", TMainW::kConfirmCaption, &m_window);
}

} // namespace georef::ui
