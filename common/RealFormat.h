#pragma once

#include <string>

namespace common {

// Real numbers in the pyramid files: 15 significant digits, "." whatever the locale, no trailing
// zeros, fixed for 1E-4 <= |v| < 1E15, else "5E-5" / "1.5E15".
std::string FormatReal(double value);

} // namespace common
