#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Number <-> text conversions of the class library, with its error texts. Texts are UTF-8.
// Every text that the programs read or show with the system's decimal separator goes through
// decimalSeparator(); file formats never do.
namespace platform::vcl {

// The process decimal separator: initialised from the user's locale (LC_NUMERIC, then LANG),
// "." when the locale says nothing. Tests set it.
char decimalSeparator();
void setDecimalSeparator(char separator);

// Leading blanks, an optional sign, decimal digits (or "$"/"0x" and hex digits); the value must fit
// 32 bits. Anything else throws ConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Leading and trailing blanks, sign, digits with decimalSeparator(), optional exponent. Anything else
// throws ConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);

// Non-throwing forms for validation.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToFloat(std::string_view text, double& value);

std::string IntToStr(std::int64_t value);

// General format with 15 significant digits and decimalSeparator(): fixed notation for
// 1E-5 <= |v| < 1E15, otherwise "1.5E20" / "1E-6" (no plus sign, no leading zeros in the exponent).
std::string FloatToStr(double value);

// Fixed formats such as "0", "0.00", "0.######", "#,##0.0" with decimalSeparator() (and "," groups).
std::string FormatFloat(std::string_view format, double value);

// Shared engine of FloatToStr and the files' real-number form: `precision` significant digits,
// fixed notation when 10^minFixedExponent <= |rounded value| < 10^precision.
std::string formatGeneral(double value, int precision, int minFixedExponent, char separator);

} // namespace platform::vcl
