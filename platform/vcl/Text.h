#pragma once

#include <QString>

#include <string>
#include <string_view>

// Bridges between the UTF-8 std::string of the logic layers and the QString of the windows.
namespace platform::vcl {

inline QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string ss(const QString& text) {
    return text.toStdString();
}

} // namespace platform::vcl
