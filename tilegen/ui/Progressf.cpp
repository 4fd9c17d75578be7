#include "tilegen/ui/Progressf.h"

#include "tilegen/core/Thconverter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tilegen {
namespace {

TMapInfoConv* converterOf(const ThConverter* thread) {
    return thread != nullptr ? thread->Converter : nullptr;
}

} // namespace

TfmProgress::TfmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName("fmProgress");
    setWindowTitle(QStringLiteral("Прогресс"));
    setFixedSize(374, 111);
    setFont(QFont("MS Sans Serif", 8));

    CGauge1 = new QProgressBar(this);
    CGauge1->setObjectName("CGauge1");
    CGauge1->setGeometry(16, 16, 337, 17);
    CGauge1->setRange(0, 100);
    CGauge1->setValue(0);
    CGauge1->setTextVisible(true);
    CGauge1->setFormat("%p%");
    CGauge1->setAlignment(Qt::AlignCenter);

    Label1 = new QLabel(QStringLiteral("Осталось "), this);
    Label1->setObjectName("Label1");
    Label1->move(16, 56);
    Label1->resize(240, 13);

    Button1 = new QPushButton(QStringLiteral("Остановить"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(264, 48, 91, 25);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

void TfmProgress::FormShow() {
    Elapsed = 0.1;
    // A new run starts from an empty bar, not from where the last run ended.
    CGauge1->setValue(0);
    Label1->setText(QStringLiteral("Осталось "));
}

QString TfmProgress::remainingText(double elapsed, int percent) {
    const double estimate = std::trunc(elapsed * 100.0 / percent - elapsed);
    // Truncated toward zero, then the low 32 bits as unsigned seconds: a percentage above 100
    // (a stale tile count) gives a negative estimate that shows as a very large one.
    const auto whole = static_cast<std::int64_t>(std::clamp(estimate, -9.0e18, 9.0e18));
    const auto s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
    const std::uint32_t h = s / 3600;
    const std::uint32_t m = (s % 3600) / 60;
    const std::uint32_t sec = (s % 3600) % 60;
    return QStringLiteral("Осталось примерно %1 час. %2 мин. %3 сек.").arg(h).arg(m).arg(sec);
}

void TfmProgress::Timer1Timer() {
    if (!isVisible()) {
        return;
    }
    Elapsed += 0.2;
    const TMapInfoConv* converter = converterOf(ConverterThread);
    const int percent = converter != nullptr ? static_cast<int>(converter->ProgressPercent) : 0;
    CGauge1->setValue(std::clamp(percent, 0, 100));
    Label1->setText(QString());
    if (percent == 0) {
        return;
    }
    Label1->setText(remainingText(Elapsed, percent));
}

void TfmProgress::Button1Click() {
    requestStop();
}

void TfmProgress::requestStop() {
    if (TMapInfoConv* converter = converterOf(ConverterThread)) {
        converter->StopRequested = true;
    }
}

void TfmProgress::ShowModal() {
    if (ConverterThread != nullptr && m_endedRun == ConverterThread->runNumber()) {
        // The run ended before its display began: nothing to wait for.
        m_endedRun = 0;
        return;
    }
    m_modal = true;
    exec();
    m_modal = false;
    hide(); // a display whose loop was ended from outside (the application quitting) stays shown
}

void TfmProgress::RunEnded(const ThConverter& run) {
    QMetaObject::invokeMethod(
        this, [this, number = run.runNumber()] { endOnWindowThread(number); }, Qt::QueuedConnection);
}

void TfmProgress::endOnWindowThread(std::uint64_t run) {
    // A run whose display was ended from outside signals its end later, perhaps while the display
    // of the next run is up or about to begin.
    if (ConverterThread == nullptr || ConverterThread->runNumber() != run) {
        return;
    }
    if (m_modal) {
        done(QDialog::Accepted);
    } else {
        m_endedRun = run;
    }
}

void TfmProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        move(s->availableGeometry().center() - rect().center());
    }
    FormShow();
}

void TfmProgress::reject() {
    // The close box (and Escape) during a run asks for a stop; the window closes when the worker
    // has ended, so the run never outlives its display.
    if (m_modal) {
        requestStop();
        return;
    }
    QDialog::reject();
}

} // namespace tilegen
