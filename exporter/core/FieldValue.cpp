/*
 * Turns record values into the texts the export tables show, passing strings through code page
 * 1251 and reals through the shared general formatter.
 */
#include "exporter/core/FieldValue.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Cp1251.h"

namespace exporter {

std::string ansiText(const std::string& text) {
    // The round trip replaces what code page 1251 lacks, so "Этажи€✓" comes back as "Этажи€?".
    return platform::vcl::cp1251ToUtf8(platform::vcl::utf8ToCp1251(text));
}

std::string realText(double value) {
    return platform::vcl::formatGeneral(value, 15, -5, '.');
}

std::string valueText(const FieldValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& text) const { return ansiText(text); }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(double number) const { return realText(number); }
        std::string operator()(bool flag) const { return flag ? "True" : "False"; }
    };
    return std::visit(Visitor{}, value);
}

} // namespace exporter
