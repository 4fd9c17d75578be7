/*
 * Tests runGridFit from start to finish on a synthetic map. runGridFit reads the fit settings and
 * the four corner texts, draws the tie points, asks the view whether to start, and then fits level
 * by level. It adopts the result into the MapState and returns the grid as text lines.
 * RecordingView stands in for the window: it counts clears, questions, dots by fill colour and
 * finished levels, and it keeps the last error shown. The cases cover a run with no tie points, a
 * declined start, accuracy on held-out points, refusal of bad settings before the question, and
 * the step and line-format helpers.
 */
#include "georef/core/FitRun.h"
#include "georef/core/FitGrid.h"
#include "georef/core/GridProjection.h"
#include "georef/tests/SyntheticMap.h"

#include "platform/vcl/Convert.h"
#include "testing/NumberText.h"
#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace georef {
namespace {

// Counts what a run draws and answers "Start?".
class RecordingView : public FitView {
public:
    // m_answer is what every confirmStart call returns.
    explicit RecordingView(bool answer) : m_answer(answer) {}
    void clearImage() override { ++clears; }
    void drawFitDot(std::int32_t, std::int32_t, FitColor fill, FitColor, std::int32_t,
                    std::int32_t) override {
        // Only the fill colour is counted; position, outline colour and the two sizes are ignored.
        ++dots[fill];
    }
    void repaintImage() override {}
    void showFitError(double error) override { shownError = error; }
    void showFinishedLevel(std::int32_t level) override { levels.push_back(level); }
    bool confirmStart() override {
        ++questions;
        return m_answer;
    }

    int clears = 0;
    int questions = 0;
    std::map<FitColor, int> dots;
    std::vector<std::int32_t> levels;
    // -1 means no error has been shown yet.
    double shownError = -1;

private:
    bool m_answer;
};

// Only the degree texts are set. They hold the synthetic map's true longitude and latitude at
// pixel (x, y), where y counts from the south edge.
FitCornerTexts cornerAt(double x, double y) {
    const synthetic::Geo g = synthetic::trueGeo(x, y);
    FitCornerTexts t;
    t.lonDegrees = platform::vcl::FloatToStr(g.lon);
    t.latDegrees = platform::vcl::FloatToStr(g.lat);
    return t;
}

FitRunTexts syntheticTexts() {
    // The '.' separator is fixed before formatting, so FloatToStr and the run's parsing agree.
    platform::vcl::setDecimalSeparator('.');
    FitRunTexts texts;
    texts.southWest = cornerAt(0, 0);
    texts.southEast = cornerAt(synthetic::kWidth, 0);
    texts.northWest = cornerAt(0, synthetic::kHeight);
    texts.northEast = cornerAt(synthetic::kWidth, synthetic::kHeight);
    return texts;
}

TEST(FitRun, WithoutTiePointsAdoptsTheBilinearGrid) {
    MapState map = synthetic::loadedMap();
    // Disturbing one loaded node shows that the adopted grid ignores the loaded one.
    map.GridLon(1, 1) += 0.5; // what the loaded grid holds plays no part
    const FitRunTexts texts = syntheticTexts();
    RecordingView view(true);
    const FitRunResult r = runGridFit(map, {}, texts, &view);
    ASSERT_TRUE(r.started);
    // The default settings give 17 × 17 nodes, with cells a sixteenth of the map each way.
    EXPECT_EQ(map.NodesX, 17);
    EXPECT_EQ(map.NodesY, 17);
    EXPECT_EQ(map.GridCellW, synthetic::kWidth / 16);
    EXPECT_EQ(map.GridCellH, synthetic::kHeight / 16);

    FitGrid bilinear;
    // The reference is built directly at level 0: 15 extra nodes give 17 a side. Its corners are
    // parsed as whole degrees with zero minutes and seconds.
    SetupFitGrid(bilinear, 0, 15, 15, synthetic::kWidth, synthetic::kHeight);
    ReadFitCorners(bilinear, {{cornerDegrees(texts.southWest.lonDegrees, "0", "0"),
                               cornerDegrees(texts.southWest.latDegrees, "0", "0")},
                              {cornerDegrees(texts.southEast.lonDegrees, "0", "0"),
                               cornerDegrees(texts.southEast.latDegrees, "0", "0")},
                              {cornerDegrees(texts.northWest.lonDegrees, "0", "0"),
                               cornerDegrees(texts.northWest.latDegrees, "0", "0")},
                              {cornerDegrees(texts.northEast.lonDegrees, "0", "0"),
                               cornerDegrees(texts.northEast.latDegrees, "0", "0")}});
    FillFitGrid(bilinear);
    for (std::int32_t i = 0; i < 17; ++i) {
        for (std::int32_t j = 0; j < 17; ++j) {
            EXPECT_NEAR(map.GridLon(i, j), bilinear.FitLon(i, j), 1e-12);
            EXPECT_NEAR(map.GridLat(i, j), bilinear.FitLat(i, j), 1e-12);
        }
    }

    ASSERT_EQ(r.gridLines.size(), 289u);
    EXPECT_EQ(r.gridLines[0], fitGridLine(0, 0, map.GridLon(0, 0), map.GridLat(0, 0)));
    EXPECT_EQ(r.gridLines[1].substr(0, 4), "0 1 ");
    EXPECT_EQ(r.gridLines[17].substr(0, 4), "1 0 ");
    EXPECT_EQ(r.gridLines[288].substr(0, 6), "16 16 ");

    EXPECT_EQ(view.clears, 1);
    EXPECT_EQ(view.questions, 1);
    // There is one white dot per level-0 node. The red dots are the node counts after each of the
    // four refinements, 3², 5², 9² and 17². There are no lime dots because there are no tie
    // points.
    EXPECT_EQ(view.dots[FitColor::clWhite], 4); // the level-0 nodes
    EXPECT_EQ(view.dots[FitColor::clRed], 9 + 25 + 81 + 289);
    EXPECT_EQ(view.dots[FitColor::clLime], 0);
    // Each level 0 through 4 is reported once, in order.
    EXPECT_EQ(view.levels, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

TEST(FitRun, DeclinedAtTheQuestionChangesNothing) {
    MapState map = synthetic::loadedMap();
    // A copy of the map, so that the test can show the declined run changed nothing.
    const MapState before = map;
    RecordingView view(false);
    const FitRunResult r = runGridFit(map, synthetic::tiePoints(5, 1), syntheticTexts(), &view);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.gridLines.empty());
    EXPECT_EQ(map.GridLon, before.GridLon);
    EXPECT_EQ(map.NodesX, 2);
    // The five tie points were drawn before the question, one lime and one green dot each, and no
    // level was finished.
    EXPECT_EQ(view.dots[FitColor::clLime], 5);
    EXPECT_EQ(view.dots[FitColor::clGreen], 5);
    EXPECT_TRUE(view.levels.empty());
}

// Mean distance, over check points that take no part in the fit, between where the grid puts a
// point and where it really lies.
double checkError(const MapState& map) {
    const std::vector<TiePoint> check = synthetic::tiePoints(400, 99);
    double sum = 0;
    for (const TiePoint& p : check) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        // Every check point must project. The error is the Euclidean pixel distance from its true
        // place.
        EXPECT_TRUE(GeoToPixel(map, p.DX, p.DY, x, y));
        sum += std::hypot(double(x) - p.AbsPixelX, double(y) - p.AbsPixelY);
    }
    return sum / double(check.size());
}

TEST(FitRun, FittedGridPredictsHeldOutPointsBetterThanTheBilinearStart) {
    MapState map = synthetic::loadedMap();
    const double before = checkError(map);
    FitRunTexts texts = syntheticTexts();
    // Three levels give 2 · 8 + 1 = 9 nodes a side.
    texts.levels = "3";
    // With no view the run starts without asking.
    const FitRunResult r = runGridFit(map, synthetic::tiePoints(150, 7), texts, nullptr);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(map.NodesX, 9);
    const double after = checkError(map);
    // Both errors are recorded with six decimals in the test report and printed with two.
    RecordProperty("check_px_before", testing_support::fixedText(before, 6));
    RecordProperty("check_px_after", testing_support::fixedText(after, 6));
    std::printf("mean check-point error: %s px before, %s px after\n",
                testing_support::fixedText(before, 2).c_str(), testing_support::fixedText(after, 2).c_str());
    // The bilinear start misses by more than 100 pixels on average, and the fit must cut that
    // below a tenth.
    EXPECT_GT(before, 100.0);
    EXPECT_LT(after, before / 10);
    EXPECT_GT(r.fitError, 0.0);
}

struct RefuseCase {
    const char* name;
    const char* eps;
    const char* epsMin;
    const char* levels;
    const char* extraX;
    const char* extraY;
    const char* cornerLon;
    bool conversion; // a text that is no number: ConvertError; else FitRefused
};

// Bad settings: a minimum step of zero or below, negative extra nodes, 10 or 32 levels, and huge
// counts. The conversion cases are '0,01' under the '.' separator, '4.5' where an integer is
// needed, and 'abc' as a corner.
const RefuseCase kRefuseCases[] = {
    {"ZeroMinimumStep", "0.01", "0", "4", "0", "0", "37", false},
    {"NegativeMinimumStep", "0.01", "-0.0001", "4", "0", "0", "37", false},
    {"NegativeExtraNodesAcross", "0.01", "0.0001", "4", "-1", "0", "37", false},
    {"NegativeExtraNodesUp", "0.01", "0.0001", "4", "0", "-2", "37", false},
    {"TooManyRefinements", "0.01", "0.0001", "10", "0", "0", "37", false},
    {"ThirtyTwoRefinements", "0.01", "0.0001", "32", "0", "0", "37", false},
    {"MostRefinementsAndExtraNodes", "0.01", "0.0001", "2147483647", "2147483647", "2147483647", "37", false},
    {"HugeExtraNodes", "0.01", "0.0001", "0", "2147483647", "0", "37", false},
    {"StepWithAnotherSeparator", "0,01", "0.0001", "4", "0", "0", "37", true},
    {"RefinementsNotAnInteger", "0.01", "0.0001", "4.5", "0", "0", "37", true},
    {"CornerNotANumber", "0.01", "0.0001", "4", "0", "0", "abc", true},
};

class FitRunRefuses : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(FitRunRefuses, BeforeTheQuestion) {
    const RefuseCase& c = GetParam();
    FitRunTexts texts = syntheticTexts();
    texts.eps = c.eps;
    texts.epsMin = c.epsMin;
    texts.levels = c.levels;
    texts.extraX = c.extraX;
    texts.extraY = c.extraY;
    // A bad corner text goes in the north-east longitude, the last corner.
    texts.northEast.lonDegrees = c.cornerLon;
    MapState map = synthetic::loadedMap();
    const MapState before = map;
    RecordingView view(true);
    if (c.conversion) {
        EXPECT_THROW(runGridFit(map, synthetic::tiePoints(3, 1), texts, &view), platform::vcl::ConvertError);
    } else {
        EXPECT_THROW(runGridFit(map, synthetic::tiePoints(3, 1), texts, &view), FitRefused);
    }
    // Each refusal comes before the question and leaves the loaded grid as it was.
    EXPECT_EQ(view.questions, 0);
    EXPECT_EQ(map.GridLon, before.GridLon);
    EXPECT_EQ(map.NodesX, before.NodesX);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitRunRefuses, ::testing::ValuesIn(kRefuseCases), testing_support::RowName());

TEST(FitRun, OneLevelWithoutRefinement) {
    MapState map = synthetic::loadedMap();
    FitRunTexts texts = syntheticTexts();
    // No refinement, with extra nodes 2 and 1: a 4 × 3 grid, so 12 lines.
    texts.levels = "0";
    texts.extraX = "2";
    texts.extraY = "1";
    texts.eps = "0.0001"; // equal to the minimum: one step size
    RecordingView view(true);
    const FitRunResult r = runGridFit(map, synthetic::tiePoints(40, 5), texts, &view);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(map.NodesX, 4);
    EXPECT_EQ(map.NodesY, 3);
    EXPECT_EQ(r.gridLines.size(), 12u);
    EXPECT_EQ(view.levels, std::vector<std::int32_t>{0});
    // The error shown in the view is the same value the run returns.
    EXPECT_EQ(view.shownError, r.fitError);
}

TEST(FitStep, HalvesDownToTheMinimum) {
    std::vector<double> steps{0.01};
    // The loop ends only when the minimum is reached exactly. 0.00015625 halves to 0.000078125,
    // below the minimum, so the minimum itself is returned.
    while (steps.back() != 0.0001) {
        steps.push_back(nextFitStep(steps.back(), 0.0001));
    }
    EXPECT_EQ(steps,
              (std::vector<double>{0.01, 0.005, 0.0025, 0.00125, 0.000625, 0.0003125, 0.00015625, 0.0001}));
    // A start already below the minimum also yields the minimum.
    EXPECT_EQ(nextFitStep(0.00005, 0.0001), 0.0001); // a start below the minimum
}

TEST(FitGridLine, SixDecimalsOfNineSignificantDigitsRoundedOnce) {
    platform::vcl::setDecimalSeparator('.');
    EXPECT_EQ(fitGridLine(0, 1, 37.5, 55.75), "0 1 37.500000 55.750000");
    EXPECT_EQ(fitGridLine(3, 2, 104.12345678, -56.0000004), "3 2 104.123457 -56.000000");
    // Nine significant digits keep 1234.56789, and six decimals then pad it with a zero.
    EXPECT_EQ(fitGridLine(1, 0, 1234.56789123, 0.1234567), "1 0 1234.567890 0.123457");
    // Rounded once: nine significant digits first would give 37.4215665 and then 37.421566.
    EXPECT_EQ(fitGridLine(2, 2, 37.4215665399, -37.4215665399), "2 2 37.421567 -37.421567");
    // Rounding can carry into a new digit (1000.000000). A 12-digit integer part keeps nine
    // significant digits and fills the rest with zeros.
    EXPECT_EQ(fitGridLine(0, 0, 999.9999996, -123456789012.5), "0 0 1000.000000 -123456789000.000000");
    platform::vcl::setDecimalSeparator(',');
    // The decimal mark follows the current separator setting.
    EXPECT_EQ(fitGridLine(0, 0, 37.5, 55.75), "0 0 37,500000 55,750000");
    platform::vcl::setDecimalSeparator('.');
}

} // namespace
} // namespace georef
