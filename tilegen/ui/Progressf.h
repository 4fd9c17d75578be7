#pragma once

#include <QDialog>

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
    // The end of the run; callable from any thread. An end signalled before the modal display
    // has begun ends it as soon as it begins.
    void RunEnded();

    // The label's text for a percentage after `elapsed` seconds.
    static QString remainingText(double elapsed, int percent);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void endOnWindowThread();
    void requestStop();

    bool m_endPending = false; // an end came while no modal display was under way
    bool m_modal = false;
};

} // namespace tilegen
