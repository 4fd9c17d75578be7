/*
 * Forwards reals to the shared general formatter with 15 digits and always a point.
 */
#include "common/RealFormat.h"

#include "platform/vcl/Convert.h"

namespace common {

std::string FormatReal(double value) {
    return platform::vcl::formatGeneral(value, 15, -4, '.');
}

} // namespace common
