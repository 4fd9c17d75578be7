#pragma once

#include "georef/core/FitView.h"

#include <QElapsedTimer>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QPainter;

namespace georef::ui {

class TMainW;

// The fit view of the page "Расчеты": the dots of a fitting run on Image1, the error in Edit39,
// the finished level in Edit43 and the question "Start?".
//
// A run draws thousands of dots a second and asks for the picture to be shown after every node.
// The dots go into Image1's bitmap through one painter kept open between two frames, and the
// changed part of the bitmap and the error are shown at most once a screen refresh, so the run
// takes little longer than without drawing. flush() shows what is still pending.
class WindowFitView : public georef::FitView {
public:
    explicit WindowFitView(TMainW& window);
    ~WindowFitView() override;

    void clearImage() override;
    void drawFitDot(std::int32_t x, std::int32_t y, FitColor fill, FitColor outline, std::int32_t radius,
                    std::int32_t tiePointId) override;
    void repaintImage() override;
    void showFitError(double error) override;
    void showFinishedLevel(std::int32_t level) override;
    bool confirmStart() override;
    bool tracksChanges() const override { return true; }
    void beginChanges() override;
    void markDot(std::int32_t x, std::int32_t y, std::int32_t radius, FitColor fill) override;
    bool dotTouchesChanges(std::int32_t x, std::int32_t y, std::int32_t radius, FitColor fill) const override;

    // Shows at once everything drawn and the last error (before the question, at the end of a run).
    void flush();

private:
    // Pixels of a dot relative to its centre, per fill, outline and radius.
    struct StampPixel {
        int dx;
        int dy;
        QRgb colour;
    };
    QPainter& painter();
    void endPainting();
    const std::vector<StampPixel>& stamp(FitColor fill, FitColor outline, std::int32_t radius);
    // The image area a dot covers, its label included; empty when it is not drawn.
    QRect dotArea(std::int32_t x, std::int32_t y, std::int32_t radius, FitColor fill) const;
    bool labelled(FitColor fill) const;
    // Changed areas since beginChanges(), in cells of kCell x kCell image pixels.
    static constexpr int kCell = 8;
    void markArea(const QRect& area);

    TMainW& m_window;
    std::unique_ptr<QPainter> m_painter; // open on Image1's bitmap between two frames
    std::map<std::tuple<FitColor, FitColor, std::int32_t>, std::vector<StampPixel>>
        m_stamps; // by fill, outline, radius
    QElapsedTimer m_lastFrame;
    std::optional<double> m_pendingError;
    QSize m_cellGrid;                    // columns and rows of cells over the image
    std::vector<std::uint8_t> m_changed; // per cell
    std::vector<std::size_t> m_marked;   // cells set since beginChanges()
    QRect m_markedBounds;                // image pixels around them
};

} // namespace georef::ui
