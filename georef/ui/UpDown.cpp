#include "georef/ui/UpDown.h"

#include "platform/vcl/Convert.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace georef::ui {

UpDown::UpDown(QLineEdit* associate, int minimum, int position, QWidget* parent)
    : QWidget(parent), m_associate(associate), m_minimum(minimum) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up, down}) {
        button->setFixedSize(16, 11);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
    m_associate->setText(QString::number(position));
}

void UpDown::step(int delta) {
    // A limit may be typed with a fraction in the system's decimal separator; stepping from it must
    // not lose it for the minimum. Text that is no number steps from the minimum.
    double typed = 0;
    if (!platform::vcl::TryStrToFloat(m_associate->text().toStdString(), typed) || !std::isfinite(typed)) {
        typed = m_minimum;
    }
    const double next = delta > 0 ? std::floor(typed) + delta : std::ceil(typed) + delta;
    const double value = std::clamp(next, static_cast<double>(m_minimum),
                                    static_cast<double>(std::numeric_limits<int>::max()));
    m_associate->setText(QString::number(static_cast<int>(value)));
}

} // namespace georef::ui
