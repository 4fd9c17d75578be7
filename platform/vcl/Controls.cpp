/*
 * Creates Qt line edits, labels and buttons as children of `parent` at absolute pixel positions,
 * each named from a Latin-1 string so it can be found by name, and reads an edit's text back as
 * UTF-8 std::string.
 */
#include "platform/vcl/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace platform::vcl {

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, kEditHeight);
    return edit;
}

// Unlike the edit and button, a label is only moved: no width or height is set, so its size is
// left to Qt.
QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, int left, int top, int width,
                        const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, kButtonHeight);
    return button;
}

std::string editText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace platform::vcl
