#pragma once

#include "tilegen/core/Thconverter.h"

#include <QWidget>

#include <filesystem>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace platform::mapcontrol {
class TMap;
}

namespace tilegen {

class TfmProgress;

// The generator's main window: the map, its tools and layers, the zoom series and "Конверт",
// which runs a conversion on a worker thread behind the modal progress window. The window
// thread paints every tile the worker asks for (Timer1Timer, SaveMapSnapshot).
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The progress window is created beside the main window and outlives it.
    explicit TForm1(TfmProgress* progress, QWidget* parent = nullptr);
    ~TForm1() override;

    platform::mapcontrol::TMap* Map1;
    QWidget* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton2;
    QToolButton* ToolButton3;
    QToolButton* ToolButton4;
    QLineEdit* eCenterX;
    QLineEdit* eCenterY;
    QLineEdit* eZoomMax;
    QLineEdit* eZoomMin;
    QSpinBox* seScalesCount;
    QLineEdit* eFilesCount;
    QLineEdit* eFactor;
    QLineEdit* eMaxFCount;
    QLineEdit* eName;
    QLineEdit* ePrefix;
    QListWidget* clbLayers;
    QPushButton* Button3;
    QPushButton* Button1;
    QPushButton* Button5;
    QTimer* Timer1;

    // Event handlers.
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void Button3Click();
    void Button1Click();
    void Button5Click();
    void Map1MapDraw();
    void clbLayersClickCheck(QListWidgetItem* item);
    void eZoomMaxChange();
    void Timer1Timer();
    void FormDestroy();

    void ShowMapPosition();
    void FillLayerList();
    // Paints Map1 into a new tile image for the pending request; the converter maps it to the
    // palette, writes and packs it off the window thread.
    QImage SaveMapSnapshot();

    // State of the run.
    bool Converting = false;
    std::unique_ptr<TMapInfoConv> Converter;
    std::filesystem::path SnapshotFileName() const { return m_handOff.fileName(); }
    bool SnapshotRequested() const { return m_handOff.requested(); }
    std::unique_ptr<ThConverter> ConverterThread;

    TfmProgress* progressWindow() const { return m_progress; }

private:
    void build();
    void setTool(int mousePointer, int currentTool);

    TfmProgress* m_progress;
    TileHandOff m_handOff;
    bool m_destroyed = false;
};

} // namespace tilegen
