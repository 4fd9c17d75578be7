#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace platform::vcl {

// Root of the error family that logic and platform layers throw. The message is UTF-8 and is
// shown to the operator as it stands.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that does not convert to a number ("'%s' is not a valid integer value").
class ConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created ("Cannot create file %s"), followed by the system's reason when
// it is known ("Cannot create file %s: Permission denied").
class FileCreateError : public Exception {
public:
    explicit FileCreateError(const std::string& path);
    FileCreateError(const std::string& path, const std::error_code& reason);
};

// Any other file input or output failure.
class FileError : public Exception {
public:
    using Exception::Exception;
};

// An error of an outside library: carries that library's own code beside the text.
class PlatformError : public Exception {
public:
    PlatformError(const std::string& library, long code, const std::string& text);
    const std::string& library() const { return m_library; }
    long code() const { return m_code; }

private:
    std::string m_library;
    long m_code;
};

} // namespace platform::vcl
