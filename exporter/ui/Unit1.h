#pragma once

#include "exporter/core/ExportFieldTable.h"
#include "exporter/core/ExportTable.h"
#include "exporter/core/RecordTable.h"

#include <QMainWindow>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;

namespace platform::mapcontrol {
class TMap;
}

namespace exporter {

class ExportFieldsModel;
class ExportTableModel;
class RecordTableModel;

// The exporter's main window: the map over its layer list, the field list over the layer's
// records, the exported fields over the export table.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QToolBar* ToolBar1;
    QToolButton* ToolButton6; // open a GeoSet
    QToolButton* ToolButton7; // save the export
    QToolButton* ToolButton5; // arrow
    QToolButton* ToolButton1; // pan
    QToolButton* ToolButton2; // zoom out
    QToolButton* ToolButton3; // zoom in
    QSplitter* Splitter1;
    QSplitter* Panel1;
    platform::mapcontrol::TMap* Map1;
    QListWidget* clbLayers;
    QSplitter* Panel2;
    QListWidget* clbFields;
    QTableView* sgData;
    QWidget* Panel3;
    QSplitter* Splitter5;
    QTableView* sgOutFields;
    QTableView* sgOutData;
    QComboBox* cbTypes;
    QLineEdit* eTypes;
    QStatusBar* sbStatus;

    // Layer list and records.
    void FillLayerList();
    void clbLayersClickCheck(QListWidgetItem* item);
    void clbLayersClick();
    void LoadLayerData();

    // Export fields, export table and the file.
    void FillOutFields();
    void FillOutData();
    void sgOutFieldsSelectCell(int column, int row);
    void cbTypesChange();
    void eTypesExit();
    void SaveOutData();

    // Tool bar, map and field list.
    void ToolButton6Click();
    void ToolButton7Click();
    void ToolButton5Click();
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton3Click();
    void Map1MapDraw(QObject* sender, int flag);
    void clbFieldsClick();

    const RecordTable& records() const { return m_records; }
    const ExportFieldTable& outFields() const { return m_outFields; }
    const ExportTable& outData() const { return m_outData; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolBar();
    void buildPanels();
    void connectHandlers();
    void setTool(int pointer, int tool);
    void setStatus(const QString& text, bool repaintNow = false);
    void applyHeader();
    // The export field row the editors write into: the grid's current row, kept over rebuilds.
    bool hasCurrentField() const;

    RecordTable m_records;
    ExportFieldTable m_outFields;
    ExportTable m_outData;
    RecordTableModel* m_recordModel;
    ExportFieldsModel* m_outFieldsModel;
    ExportTableModel* m_outDataModel;
    int m_outFieldsRow = 0;
    bool m_checkToggled = false;
};

} // namespace exporter
