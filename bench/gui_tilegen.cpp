// Times a whole conversion of a fixed street-level GeoSet twice: headless, with every tile painted
// on the converting thread, and through the windows, where the worker hands each tile to the
// window thread. The difference is the cost of the hand-off. Prints milliseconds and tiles per
// second; run offscreen unless a display platform is set.
#include "tilegen/core/TileBitmap.h"
#include "tilegen/core/Tmapinfoconvu.h"
#include "tilegen/ui/Mapf.h"
#include "tilegen/ui/Progressf.h"

#include "platform/mapcontrol/MapControl.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"
#include "testing/GeoSetBuilder.h"
#include "testing/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 5;
constexpr int kScales = 3;
constexpr double kFirstScaleTilesAcross = 4.0; // then 8 and 16: 336 tiles

// Answers the open dialog with the benchmark's GeoSet and prints any message box.
class Answers : public platform::vcl::DialogSink {
public:
    explicit Answers(QString path) : m_path(std::move(path)) {}
    void message(QWidget*, const platform::vcl::MessageRequest& r) override {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
    }
    bool confirm(QWidget*, const platform::vcl::MessageRequest&) override { return true; }
    std::optional<QString> openFile(QWidget*, const platform::vcl::FileDialogRequest&) override {
        return m_path;
    }
    std::optional<QString> saveFile(QWidget*, const platform::vcl::FileDialogRequest&) override {
        return std::nullopt;
    }

private:
    QString m_path;
};

// A street-level map in metres: 20 000 short streets and buildings over 3 km square, in random order.
testing_support::FixtureGeoSet streets() {
    testing_support::FixtureTable table;
    table.file = "streets.tab";
    table.description = "Streets";
    table.srs = ""; // non-earth metres: region coordinates stay small
    table.fields = {{"name", testing_support::FieldKind::Char, 32, 0},
                    {"id", testing_support::FieldKind::Integer, 0, 0}};
    testing_support::addRandomStreets(table, 20000, {0.0, 0.0, 3000.0, 3000.0}, 7);
    testing_support::FixtureGeoSet geoset;
    geoset.name = "Streets";
    geoset.mapUnit = 7;
    geoset.tables.push_back(std::move(table));
    return geoset;
}

// Processor time of the whole process (every thread), in milliseconds: steadier than the wall
// clock on a shared machine, and it still counts the work on both sides of the hand-off.
double processMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double best(std::vector<double> times) {
    return *std::min_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    app.setApplicationName("Zorvane");
    platform::vcl::setDecimalSeparator('.');

    testing_support::TempDir dir;
    const fs::path gst = testing_support::writeGeoSet(dir / "map", "streets.gst", streets());
    Answers answers(platform::vcl::qs(gst.string()));
    platform::vcl::setDialogSink(&answers);

    tilegen::TfmProgress progress;
    tilegen::TForm1 form(&progress);
    form.show();
    form.Button3->click();

    // The zoom at which the first scale is kFirstScaleTilesAcross tiles wide.
    form.seScalesCount->setValue(1);
    const double startZoom = platform::vcl::StrToFloat(platform::vcl::ss(form.eZoomMax->text()));
    const double width = form.Converter->PixelWidth;
    const double zoom = startZoom * width / (768.0 * kFirstScaleTilesAcross - 1.0);
    form.eFactor->setText("2");
    form.seScalesCount->setValue(kScales);
    form.eZoomMax->setText(platform::vcl::qs(platform::vcl::FloatToStr(zoom)));
    form.ePrefix->setText("bench");
    const int tiles = form.Converter->Params.FilesCount;

    // Headless: the converter on a map of its own, tiles painted on this thread.
    platform::mapcontrol::MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(gst.string());
    map.get_Title().TitleVisible(0);
    tilegen::TMapInfoConv converter(&map);
    converter.ExeDir = dir / "headless";
    fs::create_directories(converter.ExeDir);
    converter.Params = form.Converter->Params;
    converter.ViewCenterX = map.CenterX();
    converter.ViewCenterY = map.CenterY();
    tilegen::DirectTileRequester direct(map);

    form.Converter->ExeDir = dir / "windows";
    fs::create_directories(form.Converter->ExeDir);

    std::vector<double> headless, windows, headlessCpu, windowsCpu;
    for (int i = 0; i < kRepeats; ++i) {
        auto start = Clock::now();
        double cpu = processMs();
        converter.Convert(direct);
        headless.push_back(msSince(start));
        headlessCpu.push_back(processMs() - cpu);

        start = Clock::now();
        cpu = processMs();
        form.Button5->click();
        windows.push_back(msSince(start));
        windowsCpu.push_back(processMs() - cpu);
    }
    platform::vcl::setDialogSink(nullptr);

    const auto report = [tiles](const char* what, double ms, double cpu) {
        std::printf("%-28s %8.1f ms  %6.2f ms/tile  %6.1f tiles/s   processor %6.2f ms/tile\n", what, ms,
                    ms / tiles, tiles * 1000.0 / ms, cpu / tiles);
    };
    const double h = best(headless), w = best(windows);
    const double hc = best(headlessCpu), wc = best(windowsCpu);
    std::printf("GeoSet: 20000 random streets and buildings over 3 km square, %d scales, %d tiles per run, "
                "best of %d\n",
                kScales, tiles, kRepeats);
    report("headless conversion:", h, hc);
    report("conversion through windows:", w, wc);
    std::printf(
        "hand-off per tile: %.3f ms wall, %.3f ms processor; windows / headless: %.3f wall, %.3f processor\n",
        (w - h) / tiles, (wc - hc) / tiles, w / h, wc / hc);
    return 0;
}
