#include "platform/mapcontrol/Style.h"

namespace platform::mapcontrol::detail {

FeatureStyle parseOgrStyle(std::string_view) {
    return {};
}

QColor colorFromBgr(long value) {
    return QColor(static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>((value >> 16) & 0xff));
}

} // namespace platform::mapcontrol::detail
