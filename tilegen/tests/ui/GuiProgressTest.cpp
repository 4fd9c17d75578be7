/*
 * Tests the progress window: its remaining-time text, its fixed layout, and how its modal display
 * reacts to a worker's end, to Stop and to the close box. The fixture links one converter to a
 * scripted worker and to the window, so `ProgressPercent` set by a test reaches the window's
 * ticks. Each display runs through `showModalWithin`, so a display that never closes fails the
 * test instead of hanging it.
 */
#include "tilegen/ui/Progressf.h"

#include "tilegen/core/Thconverter.h"
#include "tilegen/tests/ui/UiScriptedThread.h"

#include "platform/mapcontrol/MapCore.h"
#include "testing/RowName.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace tilegen {
namespace {

struct EstimateCase {
    const char* name;
    double elapsed;
    int percent;
    const char* text;
};

// The expected texts fit remaining = elapsed*100/percent - elapsed, with seconds truncated; for
// example 36.6 s at 1% gives 3660 - 36.6 = 3623.4 s, shown as 1 h 0 min 23 s.
const EstimateCase kEstimates[] = {
    {"quarterAfterAMinute", 60.0, 25, "Осталось примерно 0 час. 3 мин. 0 сек."},
    {"done", 10.0, 100, "Осталось примерно 0 час. 0 мин. 0 сек."},
    {"overAnHour", 36.6, 1, "Осталось примерно 1 час. 0 мин. 23 сек."},
    // A stale tile count: the negative estimate wraps round as unsigned 32-bit seconds.
    {"aboveHundred", 10.0, 200, "Осталось примерно 1193046 час. 28 мин. 11 сек."},
};

class RemainingTime : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(RemainingTime, ShowsHoursMinutesAndSeconds) {
    EXPECT_EQ(TfmProgress::remainingText(GetParam().elapsed, GetParam().percent).toStdString(),
              GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemainingTime, ::testing::ValuesIn(kEstimates), testing_support::RowName());

class ProgressWindow : public ::testing::Test {
protected:
    // The window reads progress through its thread's converter, so the worker must point at the
    // fixture's converter before any tick.
    ProgressWindow() { worker.Converter = &converter; }

    // Runs the modal display; a watchdog ends a display that would hang the test.
    bool showModalWithin(int ms) {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // `done(0)` ends the modal loop, so `ShowModal` returns and the test goes on to report the
        // timeout.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            progress.done(0);
        });
        watchdog.start(ms);
        progress.ShowModal();
        return !timedOut;
    }

    platform::mapcontrol::MapCore map;
    TMapInfoConv converter{&map};
    std::atomic<bool> release{false};
    // The body holds the run open until the test sets `release` or the window requests a stop, so
    // the display stays up for as long as a test needs it.
    ScriptedThread worker{[this] {
        while (!release && !converter.StopRequested) {
            QThread::msleep(5);
        }
    }};
    TfmProgress progress;
};

TEST_F(ProgressWindow, HasItsCaptionControlsAndTitleBar) {
    EXPECT_EQ(progress.windowTitle(), QStringLiteral("Прогресс"));
    EXPECT_EQ(progress.size(), QSize(374, 111));
    const Qt::WindowFlags flags = progress.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(progress.CGauge1->geometry(), QRect(16, 16, 337, 17));
    EXPECT_EQ(progress.CGauge1->minimum(), 0);
    EXPECT_EQ(progress.CGauge1->maximum(), 100);
    EXPECT_EQ(progress.Label1->pos(), QPoint(16, 56));
    EXPECT_EQ(progress.Label1->text(), QStringLiteral("Осталось "));
    EXPECT_EQ(progress.Button1->geometry(), QRect(264, 48, 91, 25));
    EXPECT_EQ(progress.Button1->text(), QStringLiteral("Остановить"));
    EXPECT_EQ(progress.Timer1->interval(), 200);
    EXPECT_TRUE(progress.Timer1->isActive());
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(ProgressWindow, TicksRefreshBarAndEstimateOnlyWhileShown) {
    progress.ConverterThread = &worker;
    progress.Timer1->stop(); // the test ticks by hand
    converter.ProgressPercent = 25;
    // The window is not shown yet, so this tick must leave `Elapsed` and the bar untouched even
    // though a percent is set.
    progress.Timer1Timer();
    EXPECT_EQ(progress.Elapsed, 0.0); // hidden: nothing happens
    EXPECT_EQ(progress.CGauge1->value(), 0);

    progress.show();
    EXPECT_EQ(progress.Label1->text(), QStringLiteral("Осталось "));
    EXPECT_DOUBLE_EQ(progress.Elapsed, 0.1);
    // A zero percent gives no estimate, so the label is expected to be empty rather than showing a
    // division by zero.
    converter.ProgressPercent = 0;
    progress.Timer1Timer();
    EXPECT_EQ(progress.CGauge1->value(), 0);
    EXPECT_TRUE(progress.Label1->text().isEmpty());

    // After this tick the expected text is the 60 s, 25% case (60*100/25 - 60 = 180 s), so the
    // tick adds 0.2 s, which matches the 200 ms interval.
    progress.Elapsed = 59.8;
    converter.ProgressPercent = 25;
    progress.Timer1Timer();
    EXPECT_EQ(progress.CGauge1->value(), 25);
    EXPECT_EQ(progress.Label1->text(), QStringLiteral("Осталось примерно 0 час. 3 мин. 0 сек."));

    converter.ProgressPercent = 150; // clamped on the bar
    progress.Timer1Timer();
    EXPECT_EQ(progress.CGauge1->value(), 100);
    progress.hide();
}

TEST_F(ProgressWindow, AnEndBeforeTheDisplayBeganClosesItAtOnce) {
    ScriptedThread ended([] {});
    progress.ConverterThread = &ended;
    // The end arrives before `ShowModal`; once the queued notice has been handled, the display
    // must return at once instead of waiting for an end that is already gone.
    progress.RunEnded(ended);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showModalWithin(5000));
    EXPECT_FALSE(progress.isVisible());

    // Signalled from the worker while the display runs.
    progress.ConverterThread = &worker;
    worker.OnTerminate = [this] { progress.RunEnded(worker); };
    QTimer::singleShot(50, [this] { release = true; });
    worker.Start();
    EXPECT_TRUE(showModalWithin(5000));
    EXPECT_FALSE(progress.isVisible());
    // The display closed because of the worker's end and not because of a stop request.
    EXPECT_FALSE(converter.StopRequested);
}

// A run whose display was ended from outside signals its end after the display is gone: before
// the next run's display begins, or while it is up.
TEST_F(ProgressWindow, TheLateEndOfAnEarlierRunEndsNoLaterDisplay) {
    // The late notice is sent both before the current display starts and while it is up; in
    // neither case may it close the current run's window.
    for (const bool duringDisplay : {false, true}) {
        SCOPED_TRACE(duringDisplay ? "during the display" : "before the display");
        ScriptedThread earlier([] {});
        progress.ConverterThread = &earlier;
        release = false;
        if (!duringDisplay) {
            progress.RunEnded(earlier);
            QCoreApplication::processEvents();
        }
        ScriptedThread current([this] {
            while (!release) {
                QThread::msleep(5);
            }
        });
        current.Converter = &converter;
        current.OnTerminate = [&] { progress.RunEnded(current); };
        progress.ConverterThread = &current;
        bool shownAfterTheNotice = false;
        // The window is checked first, and the current run is released only after that, so its own
        // end is what closes the display.
        const auto lookAndRelease = [&] {
            shownAfterTheNotice = progress.isVisible();
            release = true;
        };
        if (duringDisplay) {
            QTimer::singleShot(0, [&] {
                progress.RunEnded(earlier);
                // Queued behind the notice: the window is looked at once the notice was handled.
                QMetaObject::invokeMethod(&progress, lookAndRelease, Qt::QueuedConnection);
            });
        } else {
            QTimer::singleShot(0, lookAndRelease);
        }
        current.Start();
        EXPECT_TRUE(showModalWithin(5000));
        EXPECT_TRUE(shownAfterTheNotice);
        // `Finished` shows that the display ended through the current run's end and not through
        // the watchdog.
        EXPECT_TRUE(current.Finished());
    }
}

TEST_F(ProgressWindow, StopAndTheCloseBoxAskTheRunToStopAndWaitForItsEnd) {
    for (const char* way : {"button", "closeBox"}) {
        SCOPED_TRACE(way);
        converter.StopRequested = false;
        release = false;
        ScriptedThread run([this] {
            while (!converter.StopRequested) {
                QThread::msleep(5);
            }
            // After the stop request the run still takes 100 ms, so the window can be checked
            // while the worker is still busy.
            QThread::msleep(100); // the run reaches its next grid node
        });
        run.Converter = &converter;
        run.OnTerminate = [&] { progress.RunEnded(run); };
        progress.ConverterThread = &run;
        bool visibleAfterStop = false;
        QTimer::singleShot(100, [&] {
            if (std::string(way) == "button") {
                QTest::mouseClick(progress.Button1, Qt::LeftButton);
            } else {
                progress.close();
            }
            // This is checked straight after Stop or close: the window must still be up, because
            // it waits for the worker to end.
            visibleAfterStop = progress.isVisible();
        });
        run.Start();
        EXPECT_TRUE(showModalWithin(5000));
        EXPECT_TRUE(visibleAfterStop); // the window waits for the worker
        EXPECT_TRUE(converter.StopRequested);
        EXPECT_TRUE(run.Finished());
    }
}

} // namespace
} // namespace tilegen
