#pragma once

#include "georef/ui/TmPanel.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimeEdit;

namespace georef {
struct FitRunTexts;
struct MapState;
class RouteImport;
class Tables;
} // namespace georef
namespace platform::dataset {
class Record;
class Table;
} // namespace platform::dataset

namespace georef::ui {

class DataSource;
class DbNavigator;
class FitImage;
class UpDown;
class WindowFitView;

// The georeferencing program's one window, "Привязка карт": the pages "Параметры карты", "Карта",
// "Точки" and "Расчеты". It owns the map state, the two tables and the map view. The tables are
// opened in the working folder when the window is made; a table that cannot be opened makes the
// constructor throw.
class TMainW : public QWidget, private PanelHost {
    Q_OBJECT
public:
    explicit TMainW(QWidget* parent = nullptr);
    ~TMainW() override;

    // Edit1 ... Edit45 by number.
    QLineEdit* Edit(int number) const { return m_edits.at(static_cast<std::size_t>(number)); }

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr; // "Карта"
    QWidget* TabSheet2 = nullptr; // "Параметры карты"
    QWidget* TabSheet3 = nullptr; // "Точки"
    QWidget* TabSheet4 = nullptr; // "Расчеты"

    QPushButton* Button1 = nullptr; // "Загрузить карту"
    QPushButton* Button2 = nullptr; // "Загрузить маршрут"
    QPushButton* Button3 = nullptr; // "Сохранить"
    QPushButton* Button4 = nullptr; // "Старт"
    QPushButton* Button5 = nullptr; // "+"
    QPushButton* Button6 = nullptr; // "----"
    QPushButton* Button7 = nullptr; // "Обновить"
    QPushButton* Button8 = nullptr; // "Очистить" (route points)
    QPushButton* Button9 = nullptr; // "Очистить" (tie points)
    QComboBox* ComboBox1 = nullptr; // data format
    QComboBox* ComboBox2 = nullptr; // ODBC data source
    QDateEdit* DateTimePicker5 = nullptr;
    QTimeEdit* DateTimePicker6 = nullptr;
    QDateEdit* DateTimePicker7 = nullptr;
    QTimeEdit* DateTimePicker8 = nullptr;
    QLabel* Label29 = nullptr;
    UpDown* UpDown1 = nullptr;
    UpDown* UpDown2 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "Показать номера точек"
    QCheckBox* CheckBox2 = nullptr; // "Скорость > 0"
    QTableView* DBGrid1 = nullptr;  // tie points
    QTableView* DBGrid2 = nullptr;  // route points
    DbNavigator* DBNavigator1 = nullptr;
    QScrollBar* ScrollBarH = nullptr;
    QScrollBar* ScrollBarV = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TmPanel* MapPanel = nullptr;
    QFrame* Panel10 = nullptr;
    FitImage* Image1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    DataSource* DataSource1 = nullptr; // tie points to DBGrid1
    DataSource* DataSource2 = nullptr; // route points to DBGrid2

    platform::dataset::Table& Table1(); // "tiers.DB"
    platform::dataset::Table& Table2(); // "data.db"
    const georef::MapState& map() const { return *m_map; }
    std::int32_t NextManualTime = -1;
    // The texts a fitting run reads: steps, refinements, extra nodes and the corner fields.
    georef::FitRunTexts fitRunTexts() const;

    // Event handlers.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void ComboBox1Change();
    void PageControl1Change();
    void Panel10Resize();
    void FormClose();

    // Texts of the message boxes of this window.
    static constexpr const char* kConfirmCaption = "Confirm";

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeParametersPage();
    QWidget* makeMapPage();
    QWidget* makePointsPage();
    QWidget* makeFitPage();
    QLineEdit* makeEdit(int number, const QString& text = QString());
    void connectHandlers();
    void fillDataSources();
    void wireScrollBar(QScrollBar* bar, bool horizontal);
    void layOutMapPage();
    void Table1CalcFields(platform::dataset::Record& row);

    // PanelHost
    void forEachRoutePoint(const std::function<void(const RouteMarkerRow&)>& draw) override;
    void forEachTiePoint(const std::function<void(const TiePointRow&)>& draw) override;
    std::optional<RoutePick> pickRoutePoint(std::int32_t px, std::int32_t py, std::int32_t r) override;
    void showStatus(const QString& text) override;
    void appendTiePoint(std::int32_t absX, std::int32_t absY, double lon, double lat) override;
    void appendManualRoutePoint(std::int32_t px, std::int32_t py) override;

    std::array<QLineEdit*, 46> m_edits{};
    std::unique_ptr<georef::MapState> m_map;
    std::unique_ptr<georef::Tables> m_tables;
    std::unique_ptr<georef::RouteImport> m_routeImport;
    std::unique_ptr<WindowFitView> m_fitView;
    bool m_closed = false;
};

} // namespace georef::ui
