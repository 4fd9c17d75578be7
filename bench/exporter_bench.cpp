// Timing program with a fixed input: a GeoSet with one layer of 100 000 buildings and six fields.
// Prints the time of each step of the operator's road through the window, offscreen.

#include "exporter/core/AddressCsv.h"
#include "exporter/core/ExportTable.h"
#include "exporter/ui/Unit1.h"
#include "testing/NumberText.h"

#include "platform/mapcontrol/MapControl.h"
#include "platform/vcl/Dialogs.h"
#include "testing/GeoSetBuilder.h"
#include "testing/TempDir.h"

#include <QApplication>
#include <QListWidget>
#include <QStatusBar>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// The number of features in the single layer. The record count printed after the layer click comes
// from this table.
constexpr std::size_t kFeatures = 100000;

// Builds one table with three text fields, one integer, one float and one date. The values repeat
// on short cycles of i: for i = 7 this gives "Мира 1", house "8", no Корпус since 7 is not a
// multiple of 5, 7 floors, area 50.875, built 1957-08-01.
testing_support::FixtureGeoSet buildings() {
    using testing_support::FieldKind;
    testing_support::FixtureTable table;
    table.file = "buildings.tab";
    table.description = "Дома";
    table.fields = {{"Улица", FieldKind::Char, 40},  {"Дом", FieldKind::Char, 10},
                    {"Корпус", FieldKind::Char, 10}, {"Этажей", FieldKind::Integer},
                    {"Площадь", FieldKind::Float},   {"Построен", FieldKind::Date}};
    // Seed 7 keeps the random points identical between runs. They fall within longitude 37.3 to
    // 37.9 and latitude 55.5 to 56.0, written with six decimals.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lon(37.3, 37.9), lat(55.5, 56.0);
    const char* streets[] = {"Ленина", "Мира", "Садовая", "Тверская", "Арбат", "Лесная"};
    table.features.reserve(kFeatures);
    for (std::size_t i = 0; i < kFeatures; ++i) {
        testing_support::FixtureFeature f;
        const double x = lon(random);
        const double y = lat(random);
        f.wkt = "POINT (" + testing_support::fixedText(x, 6) + " " + testing_support::fixedText(y, 6) + ")";
        // Every fifth building gets Корпус "2" and the rest get a null value. Floors run from 0 to
        // 24, and area from 50 to 174.875 in steps of 0.125.
        f.values = {
            std::string(streets[i % 6]) + " " + std::to_string(i / 6 % 400),
            std::to_string(i % 150 + 1),
            i % 5 == 0 ? testing_support::FixtureValue(std::string("2")) : testing_support::FixtureValue(),
            static_cast<std::int64_t>(i % 25),
            50.0 + static_cast<double>(i % 1000) / 8.0,
            testing_support::FixtureDate{1950 + static_cast<int>(i % 70), 1 + static_cast<int>(i % 12), 1}};
        table.features.push_back(std::move(f));
    }
    testing_support::FixtureGeoSet geoset;
    geoset.name = "Бенчмарк";
    geoset.tables = {table};
    return geoset;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers the save dialog with a fixed path.
class FixedSave : public platform::vcl::DialogSink {
public:
    explicit FixedSave(QString path) : m_path(std::move(path)) {}
    // Messages are only printed, so none of them stops the run. Confirmations answer yes, and open
    // dialogs return no path.
    void message(QWidget*, const platform::vcl::MessageRequest& request) override {
        std::fprintf(stderr, "message: %s\n", request.text.toUtf8().constData());
    }
    bool confirm(QWidget*, const platform::vcl::MessageRequest&) override { return true; }
    std::optional<QString> openFile(QWidget*, const platform::vcl::FileDialogRequest&) override { return {}; }
    std::optional<QString> saveFile(QWidget*, const platform::vcl::FileDialogRequest&) override {
        return m_path;
    }

private:
    QString m_path;
};

} // namespace

// Unless the caller chose a Qt platform, the window is drawn offscreen. This has to be set before
// QApplication is made, because that is when the variable is read.
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    testing_support::TempDir dir;

    auto start = Clock::now();
    const auto gst = testing_support::writeGeoSet(dir.path(), "bench.gst", buildings());
    std::printf("write fixture GeoSet (%zu features): %.3f s\n", kFeatures, secondsSince(start));

    exporter::TForm1 form;
    form.show();
    start = Clock::now();
    form.Map1->GeoSet(gst.string());
    std::printf("open GeoSet in the map control: %.3f s\n", secondsSince(start));
    // The layer list is filled after the GeoSet is open, and its first item is selected so the
    // click below acts on the building layer.
    form.FillLayerList();
    form.clbLayers->item(0)->setSelected(true);

    // Calling processEvents after each step counts any work the step queued on the event loop in
    // that step's time.
    start = Clock::now();
    form.clbLayersClick();
    app.processEvents();
    std::printf("click the layer: load %zu records with %zu fields into the record table: %.3f s (%s)\n",
                form.records().recordCount(), form.records().fieldCount(), secondsSince(start),
                form.sbStatus->currentMessage().toUtf8().constData());

    for (int i = 0; i < form.clbFields->count(); ++i) {
        // Only the first three entries of the field list are checked for the export.
        form.clbFields->item(i)->setCheckState(i < 3 ? Qt::Checked : Qt::Unchecked);
    }
    start = Clock::now();
    form.FillOutFields();
    app.processEvents();
    std::printf("rebuild the export table (3 fields, %zu rows): %.3f s\n", form.outData().rowCount() - 1,
                secondsSince(start));

    // The save dialog is answered with out.csv in the temporary folder. The sink is unset right
    // after the save, so no later dialog reaches it.
    FixedSave sink(QString::fromStdString((dir / "out.csv").string()));
    platform::vcl::setDialogSink(&sink);
    start = Clock::now();
    form.SaveOutData();
    std::printf("save the export (%ju bytes): %.3f s (%s)\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "out.csv")), secondsSince(start),
                form.sbStatus->currentMessage().toUtf8().constData());
    platform::vcl::setDialogSink(nullptr);

    start = Clock::now();
    // Builds the same table and file straight from the form's records and chosen fields, timing
    // the core steps apart from the window.
    const exporter::ExportTable table = exporter::ExportTable::build(form.records(), form.outFields());
    exporter::saveAddressCsv(dir / "core.csv", table);
    std::printf("export table and file without the window: %.3f s\n", secondsSince(start));
    return 0;
}
