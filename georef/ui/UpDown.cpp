#include "georef/ui/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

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
    bool ok = false;
    int value = m_associate->text().trimmed().toInt(&ok);
    if (!ok) {
        value = m_minimum;
    }
    m_associate->setText(QString::number(std::max(m_minimum, value + delta)));
}

} // namespace georef::ui
