#pragma once

#include "platform/vcl/UniqueFd.h"

namespace common {

using platform::vcl::UniqueFd;

} // namespace common
