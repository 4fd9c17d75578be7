#pragma once

#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Controls placed the way the windows lay them out: absolute positions in pixels, named so that
// tests find them.
namespace platform::vcl {

inline constexpr int kEditHeight = 21;
inline constexpr int kButtonHeight = 25;

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, const QString& text);
QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption);
QPushButton* makeButton(QWidget* parent, const char* name, int left, int top, int width,
                        const QString& caption);

// An edit's text as UTF-8, for the logic layers.
std::string editText(const QLineEdit* edit);

} // namespace platform::vcl
