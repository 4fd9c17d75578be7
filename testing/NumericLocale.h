#pragma once

#include <clocale>
#include <string>

namespace testing_support {

// The users' locale, whose decimal separator is ",".
inline constexpr const char* kUsersLocale = "ru_RU.UTF-8";

// Gives the C library's numbers the named locale for its lifetime, then the one before. A test
// that depends on a locale says so with one of these (and skips when ok() is false: the locale is
// not generated on this machine). Not for use while other threads of the test run.
class NumericLocale {
public:
    explicit NumericLocale(const char* name) {
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        m_before = before != nullptr ? before : "C";
        m_ok = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_before.c_str()); }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;

    bool ok() const { return m_ok; }

private:
    std::string m_before;
    bool m_ok = false;
};

} // namespace testing_support
