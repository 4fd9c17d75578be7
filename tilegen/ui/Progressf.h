#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tilegen {

class ThConverter;

// The progress window of a conversion: a bar of the tiles done, an estimate of the time left and
// a stop button. Created hidden at program start and shown modally for every run.
class TfmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfmProgress(QWidget* parent = nullptr);

    QProgressBar* CGauge1;
    QLabel* Label1;
    QPushButton* Button1;
    QTimer* Timer1;

    double Elapsed = 0.0;                   // seconds since the window was last shown
    ThConverter* ConverterThread = nullptr; // the worker of the current run

    void FormShow();
    void Timer1Timer();
    void Button1Click();

    // Shows the window modally until the worker signals the end of the run.
    void ShowModal();
    // The end of the run `run`; callable from any thread. It ends only the display of that run,
    // the run of ConverterThread: an end signalled before that display has begun ends it as soon
    // as it begins, and the late end of an earlier run ends nothing.
    void RunEnded(const ThConverter& run);

    // The label's text for a percentage after `elapsed` seconds.
    static QString remainingText(double elapsed, int percent);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void endOnWindowThread(std::uint64_t run);
    void requestStop();

    std::uint64_t m_endedRun = 0; // a run whose end came while no modal display was under way
    bool m_modal = false;
};

} // namespace tilegen
