/*
 * Builds a row of five tool buttons that move the cursor of the attached DataSource's table or
 * delete its current record. Each button is bound to one action method through a member pointer
 * and runs inside platform::vcl::guarded. Every action does nothing while no data source is
 * attached or while it is disabled.
 */
#include "georef/ui/DbNavigator.h"

#include "georef/ui/DataSource.h"

#include "platform/dataset/Table.h"
#include "platform/vcl/Dialogs.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace georef::ui {

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    struct ButtonDef {
        const char* name;
        const char* text;
        // A member pointer lets the one loop below connect all five buttons.
        void (DbNavigator::*action)();
    };
    const ButtonDef buttons[] = {
        {"nbFirst", "|◀", &DbNavigator::First},  {"nbPrior", "◀", &DbNavigator::Prior},
        {"nbNext", "▶", &DbNavigator::Next},     {"nbLast", "▶|", &DbNavigator::Last},
        {"nbDelete", "—", &DbNavigator::Delete},
    };
    for (const ButtonDef& def : buttons) {
        auto* button = new QToolButton(this);
        button->setObjectName(def.name);
        button->setText(QString::fromUtf8(def.text));
        // NoFocus leaves keyboard focus where it was, such as in the grid, when a button is
        // clicked.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(28, 24);
        layout->addWidget(button);
        // The member pointer is copied so that the lambda captures a value, not the loop's
        // reference, which is gone when the constructor returns.
        const auto action = def.action;
        connect(button, &QToolButton::clicked, this,
                [this, action] { platform::vcl::guarded(this, [&] { (this->*action)(); }); });
    }
}

void DbNavigator::First() {
    if (m_source != nullptr && m_source->enabled()) {
        m_source->table().first();
    }
}

void DbNavigator::Prior() {
    if (m_source != nullptr && m_source->enabled()) {
        m_source->table().prior();
    }
}

void DbNavigator::Next() {
    if (m_source != nullptr && m_source->enabled()) {
        m_source->table().next();
    }
}

void DbNavigator::Last() {
    if (m_source != nullptr && m_source->enabled()) {
        m_source->table().last();
    }
}

void DbNavigator::Delete() {
    // Delete also skips an empty table, so deleteRecord is never called without a row to remove.
    if (m_source != nullptr && m_source->enabled() && !m_source->table().isEmpty()) {
        m_source->table().deleteRecord();
    }
}

} // namespace georef::ui
