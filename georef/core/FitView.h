#pragma once

#include <cstdint>

namespace georef {

// Colours of the fit view in the class library's encoding: blue in the high byte, red in the low.
enum class FitColor : std::uint32_t {
    clBlack = 0x000000,
    clGreen = 0x008000,
    clLime = 0x00FF00,
    clRed = 0x0000FF,
    clBlue = 0xFF0000,
    clWhite = 0xFFFFFF,
};

// The picture of a fitting run, implemented by the window. Every call happens on the window's
// thread inside the run; a run without a view (nullptr) draws nothing and starts without asking.
class FitView {
public:
    virtual ~FitView() = default;

    // Fill the whole image white.
    virtual void clearImage() = 0;
    // One dot for pixel (x, y) of the most detailed level (y from the south edge; fitImagePoint
    // places it on the image), `radius` in image pixels. `tiePointId` is the ID of the tie point
    // the dot stands for, 0 for a node: lime and green tie-point dots get it as a label when the
    // operator asked for the numbers.
    virtual void drawFitDot(std::int32_t x, std::int32_t y, FitColor fill, FitColor outline,
                            std::int32_t radius, std::int32_t tiePointId) = 0;
    // Repaint the image at once (the run holds the window's thread).
    virtual void repaintImage() = 0;
    // The total fit error after a node optimisation, shown and repainted at once.
    virtual void showFitError(double error) = 0;
    // The refinement level just finished, shown and repainted at once.
    virtual void showFinishedLevel(std::int32_t level) = 0;
    // "Start?" with Yes and No; false only for No.
    virtual bool confirmStart() = 0;

    // Change tracking, for a view whose dots cost more than the fitting itself. A node's
    // optimisation erases and redraws every predicted tie-point dot; with a tracking view it redraws
    // only the dots whose prediction changed and, in table order, those that overlap anything drawn
    // since beginChanges() (marked by drawFitDot and markDot). The picture is pixel for pixel the
    // same: a dot redrawn where it already was, with nothing drawn over it since, changes nothing.
    virtual bool tracksChanges() const { return false; }
    virtual void beginChanges() {}
    // Marks the area a dot would cover (its label included) as changed, without drawing it.
    virtual void markDot(std::int32_t, std::int32_t, std::int32_t, FitColor) {}
    // Whether that area overlaps a change.
    virtual bool dotTouchesChanges(std::int32_t, std::int32_t, std::int32_t, FitColor) const { return true; }
};

// Image position of pixel (x, y) of a mapWidth x mapHeight detailed level stretched over an
// imageWidth x imageHeight image, south edge at the bottom: sx = (W * x) div MW, sy = H - (H * y)
// div MH, truncating toward zero. False when the map size is not positive or the result leaves the
// 32-bit range.
bool fitImagePoint(std::int32_t x, std::int32_t y, std::int32_t imageWidth, std::int32_t imageHeight,
                   std::int32_t mapWidth, std::int32_t mapHeight, std::int32_t& sx, std::int32_t& sy);

} // namespace georef
