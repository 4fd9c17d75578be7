/*
 * Builds the four pages of the window as child widgets, links buttons, combo boxes, tabs and
 * scroll bars to the window's handlers, and holds the handlers that only pass a request to the map
 * panel, the fitting panel or the status bar. Every line edit is made through makeEdit, which
 * files it in m_edits under its number, so Edit(n) returns null for a number whose edit is not
 * made yet. The pages must exist before connectHandlers runs, because it connects the member
 * pointers they set. makeMapPage hands the map panel m_map, so the map state must be created
 * before that page. Every signal reaches its handler through platform::vcl::guarded, and scroll
 * bars also feed eventFilter so that each scroll ends with a full repaint.
 */
#include "georef/ui/Mainf.h"

#include "georef/ui/DataSource.h"
#include "georef/ui/DbNavigator.h"
#include "georef/ui/FitImage.h"
#include "georef/ui/UpDown.h"

#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace georef::ui {

// The page layouts and the wiring of the controls; the handlers' work is in MainfHandlers.cpp.

QLineEdit* TMainW::makeEdit(int number, const QString& text) {
    // Names the edit "EditN" and files it in slot N of m_edits; at() throws std::out_of_range for
    // a number outside 0 to 45, and making the same number twice replaces the earlier pointer. The
    // pages use numbers 1 to 45, so slot 0 stays null.
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString("Edit%1").arg(number));
    m_edits.at(static_cast<std::size_t>(number)) = edit;
    return edit;
}

namespace {

// Gives the button the object name of its member, so it can be found by name the same way as the
// edits.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// The label is made without a parent; adding it to a layout that sits on a widget reparents it
// there.
QLabel* label(const QString& text) {
    return new QLabel(text);
}

} // namespace

// Rows of the groups on the page "Параметры карты" stand close together, so that the page with its
// three groups fits the window's fixed height.
constexpr int kDenseRowSpacing = 2;

// A fixed-width left column with the sheet, corner and route groups and the map button, and the
// route table to the right taking all remaining width.
QWidget* TMainW::makeParametersPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheet2");
    auto* pageLayout = new QHBoxLayout(page);

    auto* leftPanel = new QWidget(page);
    leftPanel->setFixedWidth(560);
    auto* left = new QVBoxLayout(leftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(leftPanel);

    // " Листы "
    auto* sheets = new QGroupBox(" Листы ", page);
    auto* sheetsGrid = new QGridLayout(sheets);
    sheetsGrid->setVerticalSpacing(kDenseRowSpacing);
    sheetsGrid->addWidget(label("Название:"), 0, 0);
    sheetsGrid->addWidget(makeEdit(41), 0, 1);
    sheetsGrid->addWidget(makeEdit(42), 0, 2);
    // Row r of the loop gets edits 1+2r and 2+2r: "Размер карты:" gets 1 and 2, "Перекрытие:" gets
    // 5 and 6, "Число листов:" gets 7 and 8, the same numbers Button1Click fills after a map
    // loads.
    const char* rows[] = {"Размер карты:", "Размер листов:", "Перекрытие:", "Число листов:"};
    for (int r = 0; r < 4; ++r) {
        sheetsGrid->addWidget(label(rows[r]), r + 1, 0);
        sheetsGrid->addWidget(makeEdit(1 + 2 * r), r + 1, 1);
        sheetsGrid->addWidget(makeEdit(2 + 2 * r), r + 1, 2);
    }
    left->addWidget(sheets);

    // " Координаты углов ": per corner, rows "Долгота:" and "Широта:", columns degrees, minutes,
    // seconds.
    auto* corners = new QGroupBox(" Координаты углов ", page);
    auto* cornersGrid = new QGridLayout(corners);
    cornersGrid->setVerticalSpacing(kDenseRowSpacing);
    struct CornerEdits {
        const char* caption;
        int lon[3];
        int lat[3];
    };
    // Edit numbers per corner as longitude and latitude triples of degrees, minutes and seconds;
    // fitRunTexts reads the same numbers, so a change here must be made there too.
    const CornerEdits cornerEdits[] = {
        {"северо-запад", {9, 10, 11}, {12, 13, 14}},
        {"северо-восток", {21, 23, 25}, {22, 24, 26}},
        {"юго-запад", {15, 17, 19}, {16, 18, 20}},
        {"юго-восток", {27, 29, 31}, {28, 30, 32}},
    };
    for (int k = 0; k < 4; ++k) {
        // Corner k takes a 4-by-4 block: k=0 rows 0-3, columns 0-3; k=1 rows 0-3, columns 4-7; k=2
        // rows 4-7, columns 0-3; k=3 rows 4-7, columns 4-7. The block's first column holds the
        // "Долгота:" and "Широта:" labels.
        const int baseRow = (k / 2) * 4;
        const int baseCol = (k % 2) * 4;
        cornersGrid->addWidget(label(cornerEdits[k].caption), baseRow, baseCol + 1, 1, 3);
        cornersGrid->addWidget(label("град"), baseRow + 1, baseCol + 1);
        cornersGrid->addWidget(label("мин"), baseRow + 1, baseCol + 2);
        cornersGrid->addWidget(label("сек"), baseRow + 1, baseCol + 3);
        cornersGrid->addWidget(label("Долгота:"), baseRow + 2, baseCol);
        cornersGrid->addWidget(label("Широта:"), baseRow + 3, baseCol);
        for (int c = 0; c < 3; ++c) {
            // Degree fields start empty, minute and second fields start at "0".
            const QString text = c == 0 ? QString() : QString("0");
            cornersGrid->addWidget(makeEdit(cornerEdits[k].lon[c], text), baseRow + 2, baseCol + 1 + c);
            cornersGrid->addWidget(makeEdit(cornerEdits[k].lat[c], text), baseRow + 3, baseCol + 1 + c);
        }
    }
    left->addWidget(corners);

    Button1 = makeButton(page, "Button1", "Загрузить карту");
    left->addWidget(Button1);

    // " Параметры маршрута "
    auto* route = new QGroupBox(" Параметры маршрута ", page);
    auto* routeGrid = new QGridLayout(route);
    routeGrid->setVerticalSpacing(kDenseRowSpacing);
    ComboBox2 = new QComboBox(route);
    ComboBox2->setObjectName("ComboBox2");
    routeGrid->addWidget(label("База данных:"), 0, 0);
    routeGrid->addWidget(ComboBox2, 0, 1, 1, 3);
    routeGrid->addWidget(label("Номер устройства:"), 1, 0);
    routeGrid->addWidget(makeEdit(34), 1, 1, 1, 3);
    // Read once so that both ends of the route interval start at the same date and time.
    const QDateTime now = QDateTime::currentDateTime();
    DateTimePicker5 = new QDateEdit(route);
    DateTimePicker6 = new QTimeEdit(route);
    DateTimePicker7 = new QDateEdit(route);
    DateTimePicker8 = new QTimeEdit(route);
    DateTimePicker5->setObjectName("DateTimePicker5");
    DateTimePicker6->setObjectName("DateTimePicker6");
    DateTimePicker7->setObjectName("DateTimePicker7");
    DateTimePicker8->setObjectName("DateTimePicker8");
    for (QDateEdit* date : {DateTimePicker5, DateTimePicker7}) {
        date->setCalendarPopup(true);
        // The date pickers show the short date format of the default locale.
        date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    }
    for (QTimeEdit* time : {DateTimePicker6, DateTimePicker8}) {
        time->setDisplayFormat("HH:mm:ss");
    }
    routeGrid->addWidget(label("с:"), 2, 0);
    routeGrid->addWidget(DateTimePicker5, 2, 1);
    routeGrid->addWidget(DateTimePicker6, 2, 2);
    routeGrid->addWidget(label("по:"), 3, 0);
    routeGrid->addWidget(DateTimePicker7, 3, 1);
    routeGrid->addWidget(DateTimePicker8, 3, 2);
    ComboBox1 = new QComboBox(route);
    ComboBox1->setObjectName("ComboBox1");
    // ComboBox1Change is connected only later, in connectHandlers, so choosing index 0 here runs
    // no handler; the disabled label and Edit40 below give the starting state by hand.
    ComboBox1->addItems({"Черный ящик", "Навигатор"});
    ComboBox1->setCurrentIndex(0);
    routeGrid->addWidget(label("Формат данных:"), 4, 0);
    routeGrid->addWidget(ComboBox1, 4, 1, 1, 3);
    Label29 = label("Код организации:");
    Label29->setObjectName("Label29");
    Label29->setEnabled(false);
    routeGrid->addWidget(Label29, 5, 0);
    routeGrid->addWidget(makeEdit(40), 5, 1, 1, 3);
    Edit(40)->setEnabled(false);
    routeGrid->addWidget(label("Спутники >"), 6, 0);
    routeGrid->addWidget(makeEdit(44), 6, 1);
    // Edit(44) must already be made above, since Edit reads m_edits and a slot not yet filled is
    // null.
    UpDown1 = new UpDown(Edit(44), 0, 3, route);
    UpDown1->setObjectName("UpDown1");
    routeGrid->addWidget(UpDown1, 6, 2, Qt::AlignLeft);
    routeGrid->addWidget(label("PDOP <"), 7, 0);
    routeGrid->addWidget(makeEdit(45), 7, 1);
    UpDown2 = new UpDown(Edit(45), 0, 6, route);
    UpDown2->setObjectName("UpDown2");
    routeGrid->addWidget(UpDown2, 7, 2, Qt::AlignLeft);
    CheckBox2 = new QCheckBox("Скорость > 0", route);
    CheckBox2->setObjectName("CheckBox2");
    routeGrid->addWidget(CheckBox2, 8, 0, 1, 2);
    Button2 = makeButton(route, "Button2", "Загрузить маршрут");
    // Enabled by Button1Click once a map has loaded.
    Button2->setEnabled(false);
    routeGrid->addWidget(Button2, 9, 0, 1, 4);
    left->addWidget(route);
    left->addStretch(1);

    DBGrid2 = new QTableView(page);
    DBGrid2->setObjectName("DBGrid2");
    // Stretch 1 lets the route table take the width that the fixed 560-pixel column leaves.
    pageLayout->addWidget(DBGrid2, 1);

    DateTimePicker5->setDate(now.date());
    DateTimePicker6->setTime(now.time());
    DateTimePicker7->setDate(now.date());
    DateTimePicker8->setTime(now.time());
    return page;
}

// A button bar across the top, the map panel with a vertical scroll bar on its right and a
// horizontal one below, and a status bar at the bottom; row 1 and column 0 stretch, so the panel
// takes all spare room.
QWidget* TMainW::makeMapPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheet1");
    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel1 = new QWidget(page);
    panel1->setObjectName("Panel1");
    auto* bar = new QHBoxLayout(panel1);
    Button5 = makeButton(panel1, "Button5", "+");
    Button6 = makeButton(panel1, "Button6", "----");
    Button7 = makeButton(panel1, "Button7", "Обновить");
    Button8 = makeButton(panel1, "Button8", "Очистить");
    for (QPushButton* button : {Button5, Button6, Button7, Button8}) {
        bar->addWidget(button);
    }
    bar->addStretch(1);
    layout->addWidget(panel1, 0, 0, 1, 2);

    // The panel gets this window as its host, so it draws and edits points through the PanelHost
    // methods of this window.
    MapPanel = new TmPanel(page, *this);
    layout->addWidget(MapPanel, 1, 0);
    ScrollBarV = new QScrollBar(Qt::Vertical, page);
    ScrollBarV->setObjectName("ScrollBarV");
    ScrollBarH = new QScrollBar(Qt::Horizontal, page);
    ScrollBarH->setObjectName("ScrollBarH");
    for (QScrollBar* scroll : {ScrollBarH, ScrollBarV}) {
        scroll->setFocusPolicy(Qt::NoFocus);
        // The bars start with the empty range 0 to 0, so they cannot move before a range is set on
        // them; NoFocus keeps keyboard focus away from them.
        scroll->setRange(0, 0);
    }
    layout->addWidget(ScrollBarV, 1, 1);
    layout->addWidget(ScrollBarH, 2, 0);
    StatusBar1 = new QStatusBar(page);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1, 3, 0, 1, 2);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
    MapPanel->setScrollBars(ScrollBarH, ScrollBarV);
    // m_map is created in the constructor's member initialisers, so the pointer passed here is
    // never null at this point.
    MapPanel->setMap(m_map.get());
    return page;
}

QWidget* TMainW::makePointsPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheet3");
    auto* layout = new QVBoxLayout(page);
    DBGrid1 = new QTableView(page);
    DBGrid1->setObjectName("DBGrid1");
    layout->addWidget(DBGrid1, 1);
    auto* bottom = new QHBoxLayout;
    Button9 = makeButton(page, "Button9", "Очистить");
    bottom->addWidget(Button9);
    bottom->addStretch(1);
    // The navigator gets its data source in the constructor, after DataSource1 is created.
    DBNavigator1 = new DbNavigator(page);
    DBNavigator1->setObjectName("DBNavigator1");
    bottom->addWidget(DBNavigator1);
    layout->addLayout(bottom);
    return page;
}

QWidget* TMainW::makeFitPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheet4");
    auto* layout = new QHBoxLayout(page);

    Panel10 = new QFrame(page);
    Panel10->setObjectName("Panel10");
    Panel10->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel10->setAutoFillBackground(true);
    Panel10->setBackgroundRole(QPalette::Base);
    // Image1 is not in any layout; Panel10Resize sizes it to Panel10's contents whenever the event
    // filter sees Panel10 resize.
    Image1 = new FitImage(Panel10);
    Panel10->installEventFilter(this);
    layout->addWidget(Panel10, 1);

    auto* right = new QWidget(page);
    right->setFixedWidth(235);
    auto* rightLayout = new QVBoxLayout(right);
    auto* params = new QGroupBox(" Параметры ", right);
    auto* grid = new QGridLayout(params);
    grid->addWidget(label("Число шагов:"), 0, 0);
    // Number of steps defaults to 4; Edit43 beside it shows "0" and is not editable here.
    grid->addWidget(makeEdit(33, "4"), 0, 1);
    grid->addWidget(makeEdit(43, "0"), 0, 2);
    Edit(43)->setEnabled(false);
    grid->addWidget(label("Доп.узлы:"), 1, 0);
    grid->addWidget(makeEdit(36, "0"), 1, 1);
    grid->addWidget(makeEdit(37, "0"), 1, 2);
    grid->addWidget(label("Точность:"), 2, 0);
    // Edit35 and Edit38 are read as eps and epsMin by fitRunTexts.
    grid->addWidget(makeEdit(35, "0.01"), 2, 1);
    grid->addWidget(makeEdit(38, "0.0001"), 2, 2);
    CheckBox1 = new QCheckBox("Показать номера точек", params);
    CheckBox1->setObjectName("CheckBox1");
    grid->addWidget(CheckBox1, 3, 0, 1, 3);
    rightLayout->addWidget(params);
    Button4 = makeButton(right, "Button4", "Старт");
    // "Старт" becomes enabled when a loaded map includes a grid; "Сохранить" after a fitting run
    // has started.
    Button4->setEnabled(false);
    rightLayout->addWidget(Button4);
    Button3 = makeButton(right, "Button3", "Сохранить");
    Button3->setEnabled(false);
    rightLayout->addWidget(Button3);
    auto* errorRow = new QHBoxLayout;
    errorRow->addWidget(label("Ошибка: "));
    errorRow->addWidget(makeEdit(39));
    rightLayout->addLayout(errorRow);
    rightLayout->addWidget(label("Сетка:"));
    Memo1 = new QPlainTextEdit(right);
    Memo1->setObjectName("Memo1");
    rightLayout->addWidget(Memo1, 1);
    layout->addWidget(right);
    return page;
}

// Gives the hidden map page the geometry of the visible page and lays it out at once, so the panel
// has its real size before it first shows a new map.
void TMainW::layOutMapPage() {
    // A page that is not shown keeps the size it had when it was last on screen; the first view of
    // a map loaded from another page is centred in the panel at the size it will be shown at.
    QWidget* shown = PageControl1->currentWidget();
    // Nothing to do when no page is current or the map page is the shown one, since its size is
    // then already up to date.
    if (shown == nullptr || shown == TabSheet1) {
        return;
    }
    TabSheet1->setGeometry(shown->geometry());
    // Setting the layout's geometry places the children now, without waiting for the event loop.
    TabSheet1->layout()->setGeometry(TabSheet1->rect());
}

void TMainW::wireScrollBar(QScrollBar* bar, bool horizontal) {
    // Passes the scroll code and the slider position to the map panel's handler for this bar.
    const auto scroll = [this, bar, horizontal](int code) {
        platform::vcl::guarded(this, [&] {
            if (horizontal) {
                MapPanel->ScrollBarHScroll(code, bar->sliderPosition());
            } else {
                MapPanel->ScrollBarVScroll(code, bar->sliderPosition());
            }
        });
    };
    // Every step paints sheets only; the scroll action ends with the release of the mouse (or at
    // once for a wheel step), which paints the route and tie points again.
    connect(bar, &QScrollBar::actionTriggered, this, [scroll](int action) {
        scroll(action);
        if (QApplication::mouseButtons() == Qt::NoButton) {
            // With no mouse button down (a wheel or key step) the end code follows at once; with a
            // button held, the end comes from sliderReleased or from the release seen in
            // eventFilter.
            scroll(TmPanel::kEndScroll);
        }
    });
    // Ends a drag of the slider itself.
    connect(bar, &QScrollBar::sliderReleased, this, [scroll] { scroll(TmPanel::kEndScroll); });
    // Lets eventFilter catch button releases on the arrows and the track, which do not emit
    // sliderReleased.
    bar->installEventFilter(this);
}

// Panel10 resizes re-fit the fitting image; a mouse release on a scroll bar ends the scroll unless
// the slider was being dragged. The event is always passed on to the base filter, so the widget
// still handles it.
bool TMainW::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel10 && event->type() == QEvent::Resize) {
        Panel10Resize();
    } else if ((watched == ScrollBarH || watched == ScrollBarV) &&
               event->type() == QEvent::MouseButtonRelease) {
        auto* bar = static_cast<QScrollBar*>(watched);
        // The filter runs before the bar handles the release, so a dragged slider still reads as
        // down; skipping it here keeps the end code from being sent twice, once here and once by
        // sliderReleased.
        if (!bar->isSliderDown()) {
            platform::vcl::guarded(this, [&] {
                if (bar == ScrollBarH) {
                    MapPanel->ScrollBarHScroll(TmPanel::kEndScroll, bar->sliderPosition());
                } else {
                    MapPanel->ScrollBarVScroll(TmPanel::kEndScroll, bar->sliderPosition());
                }
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainW::connectHandlers() {
    // Wraps each button handler in a click connection that runs it through platform::vcl::guarded.
    const auto on = [this](QPushButton* button, void (TMainW::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { platform::vcl::guarded(this, [&] { (this->*handler)(); }); });
    };
    on(Button1, &TMainW::Button1Click);
    on(Button2, &TMainW::Button2Click);
    on(Button3, &TMainW::Button3Click);
    on(Button4, &TMainW::Button4Click);
    on(Button5, &TMainW::Button5Click);
    on(Button6, &TMainW::Button6Click);
    on(Button7, &TMainW::Button7Click);
    on(Button8, &TMainW::Button8Click);
    on(Button9, &TMainW::Button9Click);
    // Runs only for changes made after this connection, so the index set while building the page
    // does not call ComboBox1Change.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { platform::vcl::guarded(this, [&] { ComboBox1Change(); }); });
    // The page changes made by addTab and setCurrentIndex(1) in the constructor happen before this
    // connection, so PageControl1Change does not run for them.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { platform::vcl::guarded(this, [&] { PageControl1Change(); }); });
    wireScrollBar(ScrollBarH, true);
    wireScrollBar(ScrollBarV, false);
}

void TMainW::closeEvent(QCloseEvent* event) {
    // FormClose sets m_closed, so its second call from the destructor does nothing.
    FormClose();
    event->accept();
}

void TMainW::Button5Click() {
    // +1 for "+" and -1 for "----"; the panel changes its zoom level by that step.
    MapPanel->ChangeLevel(+1);
}

void TMainW::Button6Click() {
    MapPanel->ChangeLevel(-1);
}

void TMainW::PageControl1Change() {
    // Only the table on the current page follows its table: index 0 ("Параметры карты") shows the
    // route table, index 2 ("Точки") the tie points, and on "Карта" (index 1) or "Расчеты" (3)
    // both are switched off.
    const int page = PageControl1->currentIndex();
    DataSource2->setEnabled(page == 0);
    DataSource1->setEnabled(page == 2);
}

void TMainW::Panel10Resize() {
    // The image takes the area inside the sunken frame, then drops its old bitmap and repaints at
    // the new size.
    Image1->setGeometry(Panel10->contentsRect());
    Image1->resetBitmap();
    Image1->update();
}

void TMainW::showStatus(const QString& text) {
    // Called by the map panel through PanelHost; the message stays until replaced.
    StatusBar1->showMessage(text);
}

} // namespace georef::ui
