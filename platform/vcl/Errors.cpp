/*
 * Builds the messages of the file-creation and outside-library errors; the operator sees them as
 * they stand.
 */
#include "platform/vcl/Errors.h"

namespace platform::vcl {

FileCreateError::FileCreateError(const std::string& path) : Exception("Cannot create file " + path) {}

// An empty error code adds nothing, so the message matches the one-argument form.
FileCreateError::FileCreateError(const std::string& path, const std::error_code& reason)
    : Exception("Cannot create file " + path + (reason ? ": " + reason.message() : std::string())) {}

PlatformError::PlatformError(const std::string& library, long code, const std::string& text)
    : Exception(text), m_library(library), m_code(code) {}

} // namespace platform::vcl
