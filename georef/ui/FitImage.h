#pragma once

#include <QImage>
#include <QWidget>

namespace georef::ui {

// The image of the fit view: a bitmap that keeps what was painted into it until it is replaced.
class FitImage : public QWidget {
    Q_OBJECT
public:
    explicit FitImage(QWidget* parent = nullptr);

    QImage& bitmap() { return m_bitmap; }
    const QImage& bitmap() const { return m_bitmap; }
    // A new white bitmap of the widget's own size.
    void resetBitmap();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_bitmap;
};

} // namespace georef::ui
