#pragma once

#include "platform/vcl/Errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Access to the tracking database through the ODBC driver manager: the list of data sources,
// a connection to one of them and a forward-only query cursor.
namespace platform::odbc {

// A failure of the driver manager or the driver: library "ODBC", the native error code, and the
// text "[SQLSTATE] message" of every diagnostic record.
class OdbcError : public platform::vcl::PlatformError {
public:
    OdbcError(long code, const std::string& text) : PlatformError("ODBC", code, text) {}
};

// A value of the current row that is NULL, not a number or out of range for what it is read as.
class ValueError : public platform::vcl::Exception {
public:
    using Exception::Exception;
};

// Names of the data sources the driver manager knows: the user's first, then the system's, each in
// the order of its configuration; a name given by both appears once. Empty when there are none or
// the driver manager cannot be asked.
std::vector<std::string> dataSourceNames();

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the named data source without a login prompt. The name is handed to the driver
    // manager as a name, never spliced into a connection string.
    void open(const std::string& dataSourceName);
    void close();
    bool connected() const;

private:
    friend class Query;
    struct Impl;
    std::unique_ptr<Impl> m;
};

class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Runs the statement and moves to the first row (eof() when there is none).
    void open(const std::string& sql);
    void close();
    bool active() const;
    bool isEmpty() const; // the result had no row at all
    bool eof() const;
    void next();

    // Column names as the result gives them, and case-insensitive lookup.
    const std::vector<std::string>& columns() const;
    bool hasColumn(std::string_view name) const;

    // Values of the current row. asInteger accepts a whole number within 32 bits (a fraction is
    // truncated toward zero); asFloat any finite number. Anything else throws ValueError.
    bool isNull(std::string_view column) const;
    std::int32_t asInteger(std::string_view column) const;
    double asFloat(std::string_view column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace platform::odbc
