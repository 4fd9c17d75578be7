#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

namespace georef::ui {

// The image of the fit view: a bitmap that keeps what was painted into it until it is replaced.
// What is painted into the bitmap reaches the screen when the changed part is shown.
class FitImage : public QWidget {
    Q_OBJECT
public:
    explicit FitImage(QWidget* parent = nullptr);

    QImage& bitmap() { return m_bitmap; }
    const QImage& bitmap() const { return m_bitmap; }
    // A new white bitmap of the widget's own size.
    void resetBitmap();

    // A part of the bitmap painted since it was last shown.
    void markChanged(const QRect& area) { m_changed |= area; }
    // Repaints the changed part at once and forgets it.
    void showChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_bitmap;
    QRect m_changed;
};

} // namespace georef::ui
