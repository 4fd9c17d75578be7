#pragma once

#include "georef/core/FitView.h"

namespace georef::ui {

class TMainW;

// The fit view of the page "Расчеты": the dots of a fitting run on Image1, the error in Edit39,
// the finished level in Edit43 and the question "Start?".
class WindowFitView : public georef::FitView {
public:
    explicit WindowFitView(TMainW& window) : m_window(window) {}

    void clearImage() override;
    void drawFitDot(std::int32_t x, std::int32_t y, FitColor fill, FitColor outline, std::int32_t radius,
                    std::int32_t tiePointId) override;
    void repaintImage() override;
    void showFitError(double error) override;
    void showFinishedLevel(std::int32_t level) override;
    bool confirmStart() override;

private:
    TMainW& m_window;
};

} // namespace georef::ui
