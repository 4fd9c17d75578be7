/*
 * Sets the application-wide wait cursor on construction and restores the replaced cursor on
 * destruction.
 */
#include "georef/ui/WaitCursor.h"

#include <QApplication>

namespace georef::ui {

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace georef::ui
