#pragma once

#include <string>
#include <string_view>

namespace platform::vcl {

// UTF-8 -> code page 1251; characters the code page lacks (and malformed UTF-8) become "?".
std::string utf8ToCp1251(std::string_view utf8);

// Code page 1251 -> UTF-8; the one unassigned byte 0x98 becomes U+FFFD.
std::string cp1251ToUtf8(std::string_view cp1251);

} // namespace platform::vcl
