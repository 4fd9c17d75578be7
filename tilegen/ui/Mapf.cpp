#include "tilegen/ui/Mapf.h"

#include "tilegen/ui/Progressf.h"

#include "platform/mapcontrol/MapControl.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/Text.h"
#include "tilegen/core/TileBitmap.h"
#include "tilegen/core/TileGrid.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

namespace tilegen {

using platform::vcl::FloatToStr;
using platform::vcl::guarded;
using platform::vcl::qs;
using platform::vcl::ss;
using platform::vcl::StrToFloat;

namespace {

// Above this many tiles in one scale the count turns red.
constexpr int kMaxFilesWarning = 20000;

// Height of a row of the layer list, in pixels.
constexpr int kLayerItemHeight = 13;

double realOf(const QLineEdit* edit) {
    return StrToFloat(ss(edit->text()));
}

// The class library sets a text (and raises the change event) only when it differs.
void setText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) {
        edit->setText(text);
    }
}

// The four tool icons, drawn rather than shipped.
QIcon toolIcon(int kind) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    if (kind == 0) { // arrow
        QPainterPath arrow;
        arrow.moveTo(3, 1);
        arrow.lineTo(3, 13);
        arrow.lineTo(6, 10);
        arrow.lineTo(9, 15);
        arrow.lineTo(11, 14);
        arrow.lineTo(8, 9);
        arrow.lineTo(12, 9);
        arrow.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(arrow);
    } else if (kind == 1) { // hand
        p.setBrush(QColor(255, 224, 189));
        p.drawRoundedRect(QRectF(3.5, 7.5, 10, 7), 2, 2);
        for (int f = 0; f < 4; ++f) {
            p.drawRoundedRect(QRectF(3.5 + f * 2.5, 2.5 + (f == 0 || f == 3 ? 1 : 0), 2, 7), 1, 1);
        }
    } else { // magnifier with "-" or "+"
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(4, 6), QPointF(8, 6));
        if (kind == 3) {
            p.drawLine(QPointF(6, 4), QPointF(6, 8));
        }
    }
    return QIcon(pixmap);
}

QLineEdit* addEdit(QWidget* parent, const char* name, int left, int top, const QString& label,
                   const QString& text, bool readOnly) {
    auto* caption = new QLabel(label, parent);
    caption->setObjectName(QString::fromLatin1(name) + "Label");
    caption->move(left, top - 16);
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, 113, 21);
    edit->setReadOnly(readOnly);
    return edit;
}

QPushButton* addButton(QWidget* parent, const char* name, int top, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(792, top, 249, 25);
    return button;
}

} // namespace

TForm1::TForm1(TfmProgress* progress, QWidget* parent) : QWidget(parent), m_progress(progress) {
    build();
    Converter = std::make_unique<TMapInfoConv>(Map1);
    Converting = false;
    // Every tile request is served as soon as it is posted; Timer1 still serves one it finds.
    m_handOff.setOnRequest([this] {
        QMetaObject::invokeMethod(
            this, [this] { Timer1Timer(); }, Qt::QueuedConnection);
    });
    // The map is hidden while a run goes on; the worker may not touch the widget itself.
    m_handOff.setOnMapVisible([this](bool visible) {
        QMetaObject::invokeMethod(
            Map1, [this, visible] { Map1->setVisible(visible); }, Qt::QueuedConnection);
    });
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::build() {
    setObjectName("Form1");
    setWindowTitle("Zorvane");
    setFont(QFont("MS Sans Serif", 8));
    move(192, 119);
    resize(1065, 848);

    // A plain strip: the tool buttons stand at fixed places, 23 pixels apart, as in a tool bar
    // whose buttons show icons only.
    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setGeometry(0, 0, 1065, 29);
    int toolLeft = 0;
    const auto addTool = [this, &toolLeft](const char* name, int kind, void (TForm1::*handler)()) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(toolIcon(kind));
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setGeometry(toolLeft, 2, 23, 22);
        toolLeft += 23;
        connect(button, &QToolButton::clicked, this,
                [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
        return button;
    };
    ToolButton1 = addTool("ToolButton1", 0, &TForm1::ToolButton1Click);
    ToolButton2 = addTool("ToolButton2", 1, &TForm1::ToolButton2Click);
    ToolButton3 = addTool("ToolButton3", 2, &TForm1::ToolButton3Click);
    ToolButton4 = addTool("ToolButton4", 3, &TForm1::ToolButton4Click);

    Map1 = new platform::mapcontrol::TMap(this);
    Map1->setObjectName("Map1");
    Map1->setGeometry(8, 37, 768, 768);

    eCenterX = addEdit(this, "eCenterX", 792, 56, QStringLiteral("ЦентрX"), QString(), true);
    eCenterY = addEdit(this, "eCenterY", 928, 56, QStringLiteral("ЦентрY"), QString(), true);
    eZoomMax = addEdit(this, "eZoomMax", 792, 104, QStringLiteral("Zoom max"), "10", false);
    eZoomMin = addEdit(this, "eZoomMin", 928, 104, QStringLiteral("Zoom min"), QString(), true);

    auto* scalesLabel = new QLabel(QStringLiteral("Кол-во масштабов"), this);
    scalesLabel->setObjectName("seScalesCountLabel");
    scalesLabel->move(792, 136);
    seScalesCount = new QSpinBox(this);
    seScalesCount->setObjectName("seScalesCount");
    seScalesCount->setGeometry(792, 152, 113, 22);
    seScalesCount->setRange(1, kMaxScales);
    seScalesCount->setValue(1);

    eFilesCount = addEdit(this, "eFilesCount", 928, 152, QStringLiteral("Файлов всего"), QString(), true);
    eFactor = addEdit(this, "eFactor", 792, 208, QStringLiteral("Коэф. масштабир."), "2", false);
    eMaxFCount =
        addEdit(this, "eMaxFCount", 928, 208, QStringLiteral("Max файлов в масшт."), QString(), false);
    eName = addEdit(this, "eName", 792, 256, QStringLiteral("Наименование"), QString(), false);
    ePrefix = addEdit(this, "ePrefix", 928, 256, QStringLiteral("Префикс"), QString(), false);

    auto* layersLabel = new QLabel(QStringLiteral("Слои"), this);
    layersLabel->setObjectName("clbLayersLabel");
    layersLabel->move(792, 288);
    clbLayers = new QListWidget(this);
    clbLayers->setObjectName("clbLayers");
    clbLayers->setGeometry(792, 304, 249, 385);

    Button3 = addButton(this, "Button3", 712, QStringLiteral("Открыть GeoSet"));
    Button1 = addButton(this, "Button1", 744, QStringLiteral("Параметры карты"));
    Button5 = addButton(this, "Button5", 776, QStringLiteral("Конверт"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(50);

    // Handlers are connected once the controls hold their defaults, as a form resource loads.
    connect(eZoomMax, &QLineEdit::textChanged, this, [this] { guarded(this, [&] { eZoomMaxChange(); }); });
    connect(eFactor, &QLineEdit::textChanged, this, [this] { guarded(this, [&] { eZoomMaxChange(); }); });
    connect(seScalesCount, &QSpinBox::valueChanged, this,
            [this] { guarded(this, [&] { eZoomMaxChange(); }); });
    connect(clbLayers, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { guarded(this, [&] { clbLayersClickCheck(item); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded(this, [&] { Button3Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { guarded(this, [&] { Button1Click(); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { guarded(this, [&] { Button5Click(); }); });
    connect(Map1, &platform::mapcontrol::TMap::MapDraw, this,
            [this] { guarded(this, [&] { Map1MapDraw(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { guarded(this, [&] { Timer1Timer(); }); });
    Timer1->start();
}

void TForm1::setTool(int mousePointer, int currentTool) {
    Map1->MousePointer(mousePointer);
    Map1->CurrentTool(currentTool);
}

void TForm1::ToolButton1Click() {
    setTool(platform::mapcontrol::kPointerArrow, platform::mapcontrol::kToolArrow);
}

void TForm1::ToolButton2Click() {
    setTool(platform::mapcontrol::kPointerPan, platform::mapcontrol::kToolPan);
}

void TForm1::ToolButton3Click() {
    setTool(platform::mapcontrol::kPointerZoomOut, platform::mapcontrol::kToolZoomOut);
}

void TForm1::ToolButton4Click() {
    setTool(platform::mapcontrol::kPointerZoomIn, platform::mapcontrol::kToolZoomIn);
}

void TForm1::Button3Click() {
    platform::vcl::FileDialogRequest request;
    request.title = "Open file";
    request.filter = "All files|*.*";
    request.mustExist = true;
    const std::optional<QString> chosen = platform::vcl::dialogs().openFile(this, request);
    if (!chosen) {
        return;
    }
    Map1->get_Layers().LayersRemoveAll();
    try {
        Map1->GeoSet(ss(*chosen));
    } catch (...) {
        // The earlier layers are gone from the map: the list must not offer them. Name and prefix
        // keep what they hold, typed or not.
        FillLayerList();
        throw;
    }
    Map1->get_Title().TitleVisible(0);
    setText(eZoomMax, qs(FloatToStr(Map1->Zoom())));
    eName->setText(qs(Map1->TitleText()));
    ePrefix->setText(qs(Map1->TitleText()));
    FillLayerList();
    ShowMapPosition();
}

void TForm1::Button1Click() {
    Map1->PropertyPage();
}

void TForm1::ShowMapPosition() {
    // While the operator types a zoom, the redraw that the typed zoom caused must not rewrite the
    // text under the cursor ("2." would become "2" before the next digit).
    double typed = 0.0;
    const bool typing = eZoomMax->hasFocus() && platform::vcl::TryStrToFloat(ss(eZoomMax->text()), typed) &&
                        typed == Map1->Zoom();
    if (!typing) {
        setText(eZoomMax, qs(FloatToStr(Map1->Zoom())));
    }
    setText(eCenterX, qs(FloatToStr(Map1->CenterX())));
    setText(eCenterY, qs(FloatToStr(Map1->CenterY())));
}

void TForm1::FillLayerList() {
    const QSignalBlocker quiet(clbLayers);
    clbLayers->clear();
    const platform::mapcontrol::Layers layers = Map1->get_Layers();
    for (int i = 1; i <= layers.LayerCount(); ++i) {
        const platform::mapcontrol::Layer layer = layers.LayerItem(i);
        auto* item = new QListWidgetItem(qs(layer.LayerName()), clbLayers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setSizeHint(QSize(1, kLayerItemHeight)); // the rows fill the list's width anyway
        item->setCheckState(layer.LayerVisible() ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm1::clbLayersClickCheck(QListWidgetItem* item) {
    const int index = clbLayers->row(item);
    if (index < 0) {
        return;
    }
    clbLayers->setCurrentRow(index);
    Map1->get_Layers().LayerItem(index + 1).LayerVisible(item->checkState() == Qt::Checked ? 1 : 0);
}

void TForm1::Map1MapDraw() {
    if (!Converting) {
        ShowMapPosition();
    }
}

void TForm1::eZoomMaxChange() {
    if (eZoomMax->hasFocus()) {
        Map1->Zoom(realOf(eZoomMax));
    }
    const double f = realOf(eFactor);
    double z = realOf(eZoomMax);
    for (int i = 1; i < seScalesCount->value(); ++i) {
        // Doubles would give an infinity or NaN silently; the class library raises instead.
        if (f == 0.0) {
            throw platform::vcl::Exception(z == 0.0 ? "Invalid floating point operation"
                                                    : "Floating point division by zero");
        }
        const double quotient = z / f;
        if (std::isinf(quotient)) {
            throw platform::vcl::Exception("Floating point overflow");
        }
        z = quotient;
    }
    eZoomMin->setText(qs(FloatToStr(z)));
    if (!Converter || Converter->Busy) {
        return;
    }
    Converter->Params.Factor = realOf(eFactor);
    Converter->Params.ZoomMax = realOf(eZoomMax);
    Converter->Params.ZoomMin = realOf(eZoomMin);
    Converter->Params.ScalesCount = seScalesCount->value();
    Converter->CountFiles();
    eFilesCount->setText(QString::number(Converter->Params.FilesCount));
    eMaxFCount->setText(QString::number(Converter->Params.MaxFCount));
    QPalette palette = eMaxFCount->palette();
    palette.setColor(QPalette::Text, Converter->Params.MaxFCount > kMaxFilesWarning
                                         ? QColor(Qt::red)
                                         : QApplication::palette(eMaxFCount).color(QPalette::Text));
    eMaxFCount->setPalette(palette);
}

void TForm1::Button5Click() {
    // The progress window must not reach the worker that the new one replaces.
    m_progress->ConverterThread = nullptr;
    ConverterThread = std::make_unique<ThConverter>(true);
    Converter->Params.Factor = realOf(eFactor);
    Converter->Params.ZoomMax = realOf(eZoomMax);
    Converter->Params.ZoomMin = realOf(eZoomMin);
    Converter->Params.ScalesCount = seScalesCount->value();
    Converter->Params.Name = ss(eName->text());
    Converter->Params.Prefix = ss(ePrefix->text());
    Converter->ViewCenterX = realOf(eCenterX);
    Converter->ViewCenterY = realOf(eCenterY);
    // Parameters that would write wrong files are refused before anything is deleted or written.
    Converter->CheckParams();
    Converter->StopRequested = false;
    ConverterThread->Converter = Converter.get();
    ConverterThread->Requester = &m_handOff;
    TfmProgress* progress = m_progress;
    const ThConverter* worker = ConverterThread.get();
    ConverterThread->OnTerminate = [progress, worker] { progress->RunEnded(*worker); };
    m_progress->ConverterThread = ConverterThread.get();
    Converting = true;
    ConverterThread->Start();
    m_progress->ShowModal();
    if (!ConverterThread->Finished()) {
        // The display ended before the run did (the application is quitting): stop the run and
        // serve the tile it may be waiting for, since no event will reach this window any more.
        Converter->StopRequested = true;
        while (!ConverterThread->Finished()) {
            Timer1Timer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Converting = false;
    // The worker signalled its end as its last act: it is done or about to be.
    ConverterThread->WaitFor();
    if (const std::exception_ptr error = ConverterThread->FatalException()) {
        std::rethrow_exception(error);
    }
}

void TForm1::Timer1Timer() {
    m_handOff.serveView([this](const std::filesystem::path&) { return SaveMapSnapshot(); });
}

QImage TForm1::SaveMapSnapshot() {
    return DrawTileView(*Map1);
}

void TForm1::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // A window closed during a run (the application quitting) must not leave the worker waiting
    // for a tile or using the converter after it is gone.
    if (ConverterThread) {
        if (Converter) {
            Converter->StopRequested = true;
        }
        m_handOff.abandon();
        ConverterThread->WaitFor();
    }
    Timer1->stop();
    m_progress->ConverterThread = nullptr; // the progress window outlives the worker and converter
    Converter.reset();
}

} // namespace tilegen
