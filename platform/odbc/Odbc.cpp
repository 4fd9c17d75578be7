/*
 * Wraps the ODBC driver manager in owning handles: an environment set to ODBC 3, a connection made
 * with SQLConnect, and a statement whose every result column is bound as text into a fixed
 * 128-byte slot. Query::open executes the statement, describes and binds the columns, and fetches
 * the first row. next fetches later rows into the same slots, so values are read in place until
 * the next fetch. asInteger and asFloat parse that text themselves with from_chars and reject
 * anything that does not fit. A Query borrows its Connection, which must stay alive and open while
 * the query is used. Failures turn the driver's diagnostic records into OdbcError.
 */
#include "platform/odbc/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace platform::odbc {

namespace {

// Column values are fetched as text and converted here, strictly: the driver's own conversions
// turn non-numeric text into NULL or 0 and wrap large integers without a word.
constexpr SQLLEN kValueBuffer = 128;

// An ASCII-only case-insensitive comparison. The four-iterator std::equal returns false when the
// lengths differ, so "Course" does not match "Cours".
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Reads up to 20 diagnostic records and joins them as "[state] message" lines, stopping at the
// first one that cannot be read. The native code comes from the first record only. With no records
// at all, the text falls back to "ODBC call failed" and the code stays 0.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle, long& code) {
    std::string text;
    code = 0;
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1];
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1];
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) {
            break;
        }
        if (i == 1) {
            code = native;
        }
        if (!text.empty()) {
            text += "\n";
        }
        text.append("[").append(reinterpret_cast<const char*>(state)).append("] ");
        text.append(reinterpret_cast<const char*>(message));
    }
    return text.empty() ? "ODBC call failed" : text;
}

[[noreturn]] void raise(SQLSMALLINT type, SQLHANDLE handle) {
    long code = 0;
    const std::string text = diagnostics(type, handle, code);
    throw OdbcError(code, text);
}

// Owns one ODBC handle of the given type and frees it on destruction. It is move-only, so exactly
// one owner calls SQLFreeHandle.
struct Handle {
    SQLSMALLINT type = 0;
    SQLHANDLE handle = SQL_NULL_HANDLE;
    Handle() = default;
    Handle(SQLSMALLINT t, SQLHANDLE parent) : type(t) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(t, parent, &handle))) {
            handle = SQL_NULL_HANDLE;
            // An allocation failure is described by the parent's diagnostics: a statement's parent
            // is the connection, and a connection's parent is the environment. The environment has
            // no parent, so it gets the fixed message instead.
            if (parent != SQL_NULL_HANDLE) {
                raise(t == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent);
            }
            throw OdbcError(0, "Cannot allocate an ODBC handle");
        }
    }
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The moved-from Handle is left null, so its destructor frees nothing.
    Handle(Handle&& other) noexcept : type(other.type), handle(std::exchange(other.handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        // Swapping hands this object's old handle to other, which frees it when other is
        // destroyed.
        std::swap(type, other.type);
        std::swap(handle, other.handle);
        return *this;
    }
    void reset() {
        if (handle != SQL_NULL_HANDLE) {
            SQLFreeHandle(type, handle);
            handle = SQL_NULL_HANDLE;
        }
    }
};

Handle newEnvironment() {
    Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    // The ODBC version is set right after allocation because the driver manager refuses connection
    // handles on an environment without it.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env.handle, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)),
                                     0))) {
        raise(SQL_HANDLE_ENV, env.handle);
    }
    return env;
}

// Only spaces and tabs are stripped. Newlines are kept and later cause parsing to fail.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool parseDouble(std::string_view text, double& value) {
    text = trimmed(text);
    // from_chars does not accept a leading '+', so one is dropped unless a '-' follows. That
    // leaves "+-1" to fail.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1,5" fails at the comma. An out-of-range result such as
    // 1e400 fails through ec, and "inf" or "nan", which from_chars accepts, fail the isfinite
    // test.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(value);
}

} // namespace

std::vector<std::string> dataSourceNames() {
    std::vector<std::string> names;
    try {
        // If there is no environment, OdbcError is thrown and caught below, and the list comes
        // back empty.
        Handle env = newEnvironment();
        SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
        SQLCHAR description[256];
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        for (;;) {
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT descriptionLength = 0;
            const SQLRETURN rc = SQLDataSources(env.handle, direction, name, sizeof name, &nameLength,
                                                description, sizeof description, &descriptionLength);
            if (!SQL_SUCCEEDED(rc)) {
                break;
            }
            // The first call starts the enumeration and the rest continue it. The loop ends when a
            // call stops succeeding, normally with SQL_NO_DATA.
            direction = SQL_FETCH_NEXT;
            std::string entry(reinterpret_cast<const char*>(name));
            // The duplicate check is exact and case-sensitive, and the first occurrence keeps its
            // place.
            if (std::find(names.begin(), names.end(), entry) == names.end()) {
                names.push_back(std::move(entry));
            }
        }
    } catch (const OdbcError&) {
        // No driver manager configuration: no sources to offer.
    }
    return names;
}

// ---------------------------------------------------------------------------------------------

struct Connection::Impl {
    Handle env;
    Handle dbc;
    bool connected = false;
};

Connection::Connection() : m(std::make_unique<Impl>()) {}

Connection::~Connection() {
    close();
}

void Connection::open(const std::string& dataSourceName) {
    // Closing first lets open be called again on the same object. A new environment is made for
    // each connection.
    close();
    m->env = newEnvironment();
    m->dbc = Handle(SQL_HANDLE_DBC, m->env.handle);
    // Name, user and password go as separate arguments: the name cannot add attributes.
    std::string name = dataSourceName;
    const SQLRETURN rc = SQLConnect(m->dbc.handle, reinterpret_cast<SQLCHAR*>(name.data()),
                                    static_cast<SQLSMALLINT>(name.size()), nullptr, 0, nullptr, 0);
    if (!SQL_SUCCEEDED(rc)) {
        long code = 0;
        // The diagnostics are read before the handles are freed, since they live on the connection
        // handle.
        const std::string text = diagnostics(SQL_HANDLE_DBC, m->dbc.handle, code);
        m->dbc.reset();
        m->env.reset();
        throw OdbcError(code, text);
    }
    // connected is set only after success, so close never disconnects a handle that was not
    // connected.
    m->connected = true;
}

void Connection::close() {
    if (m->connected) {
        SQLDisconnect(m->dbc.handle);
        m->connected = false;
    }
    // The connection is freed before its environment, child before parent.
    m->dbc.reset();
    m->env.reset();
}

bool Connection::connected() const {
    return m->connected;
}

// ---------------------------------------------------------------------------------------------

struct Query::Impl {
    // A reference: the Connection must outlive the Query. It is read again on every open to reach
    // the connection handle.
    Connection& connection;
    Handle stmt;
    bool active = false;
    bool empty = true;
    bool eof = true;
    std::vector<std::string> columns;
    // Column i occupies bytes 128*i to 128*i+127. These addresses are bound into the statement, so
    // the vector must not be resized while the statement exists.
    std::vector<char> buffers;      // kValueBuffer bytes per column
    std::vector<SQLLEN> indicators; // length or SQL_NULL_DATA per column

    explicit Impl(Connection& c) : connection(c) {}

    // SQL_SUCCESS_WITH_INFO counts as a row, for example when a long value was truncated. text()
    // detects such a value from its indicator.
    void fetch() {
        const SQLRETURN rc = SQLFetch(stmt.handle);
        if (rc == SQL_NO_DATA) {
            eof = true;
            return;
        }
        if (!SQL_SUCCEEDED(rc)) {
            raise(SQL_HANDLE_STMT, stmt.handle);
        }
        eof = false;
    }

    // Returns the first column whose name matches regardless of case. An unknown name is a
    // ValueError, not an OdbcError.
    std::size_t column(std::string_view name) const {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (sameName(columns[i], name)) {
                return i;
            }
        }
        throw ValueError("Column '" + std::string(name) + "' not found");
    }

    // The current row's text of a column; throws for NULL, no row or a value too long to be a number.
    std::string_view text(std::string_view name) const {
        if (!active || eof) {
            throw ValueError("No current row");
        }
        const std::size_t i = column(name);
        const SQLLEN length = indicators[i];
        if (length == SQL_NULL_DATA) {
            throw ValueError("Column '" + std::string(name) + "' is NULL");
        }
        // The indicator holds the full length even when only 127 bytes fit, so 128 or more means
        // the value was cut. For example, a 200-character string gives 200 and is rejected. Any
        // other negative value, such as SQL_NO_TOTAL, is rejected too.
        if (length < 0 || length >= kValueBuffer) {
            throw ValueError("Column '" + std::string(name) + "' does not hold a number");
        }
        return {buffers.data() + static_cast<std::size_t>(kValueBuffer) * i,
                static_cast<std::size_t>(length)};
    }
};

Query::Query(Connection& connection) : m(std::make_unique<Impl>(connection)) {}

Query::~Query() {
    close();
}

void Query::open(const std::string& sql) {
    // Closing first frees the previous statement before the buffers it was bound to are reassigned
    // below.
    close();
    if (!m->connection.connected()) {
        throw OdbcError(0, "The connection is not open");
    }
    // This reaches the connection handle through the friend declaration in Connection.
    m->stmt = Handle(SQL_HANDLE_STMT, m->connection.m->dbc.handle);
    std::string text = sql;
    SQLRETURN rc = SQLExecDirect(m->stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA from execution, such as a statement that affected no rows, is not a failure. It
    // later gives a result with no columns.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        long code = 0;
        const std::string message = diagnostics(SQL_HANDLE_STMT, m->stmt.handle, code);
        m->stmt.reset();
        throw OdbcError(code, message);
    }
    try {
        SQLSMALLINT count = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(m->stmt.handle, &count))) {
            raise(SQL_HANDLE_STMT, m->stmt.handle);
        }
        // All three vectors are sized before any SQLBindCol call, so the bound addresses stay
        // valid for the statement's whole life.
        m->columns.assign(static_cast<std::size_t>(count), {});
        m->buffers.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(kValueBuffer), '\0');
        m->indicators.assign(static_cast<std::size_t>(count), 0);
        for (SQLSMALLINT c = 1; c <= count; ++c) {
            SQLCHAR name[256];
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeCol(m->stmt.handle, static_cast<SQLUSMALLINT>(c), name, sizeof name,
                                              &nameLength, &type, &size, &digits, &nullable))) {
                raise(SQL_HANDLE_STMT, m->stmt.handle);
            }
            const auto i = static_cast<std::size_t>(c - 1);
            // Names longer than the 255-byte buffer come back truncated.
            m->columns[i] = reinterpret_cast<const char*>(name);
            // Every column is bound as character data whatever its SQL type, so the conversions
            // stay in this file's strict parsers.
            if (!SQL_SUCCEEDED(SQLBindCol(m->stmt.handle, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR,
                                          m->buffers.data() + static_cast<std::size_t>(kValueBuffer) * i,
                                          kValueBuffer, &m->indicators[i]))) {
                raise(SQL_HANDLE_STMT, m->stmt.handle);
            }
        }
        m->active = true;
        if (count > 0) {
            // With no columns there is nothing to fetch, so the query starts at end of file.
            m->fetch();
        } else {
            m->eof = true;
        }
        // empty is fixed from the first fetch and does not change as next moves on.
        m->empty = m->eof;
    } catch (...) {
        // A failure after execution frees the statement and resets the flags, so the Query is left
        // inactive rather than half open.
        close();
        throw;
    }
}

// Freeing the statement also drops its bindings. The buffers are kept, but they are reassigned
// before any new binding is made.
void Query::close() {
    m->stmt.reset();
    m->active = false;
    m->empty = true;
    m->eof = true;
    m->columns.clear();
}

bool Query::active() const {
    return m->active;
}
bool Query::isEmpty() const {
    return m->empty;
}
bool Query::eof() const {
    return m->eof;
}

void Query::next() {
    // Calling next after the end, or on a closed query, does nothing.
    if (!m->active || m->eof) {
        return;
    }
    m->fetch();
}

const std::vector<std::string>& Query::columns() const {
    return m->columns;
}

bool Query::hasColumn(std::string_view name) const {
    return std::any_of(m->columns.begin(), m->columns.end(),
                       [&](const std::string& c) { return sameName(c, name); });
}

bool Query::isNull(std::string_view column) const {
    // isNull checks only the indicator, so a value too long for text() is reported as not NULL.
    if (!m->active || m->eof) {
        throw ValueError("No current row");
    }
    return m->indicators[m->column(column)] == SQL_NULL_DATA;
}

std::int32_t Query::asInteger(std::string_view column) const {
    // Trimmed, so "' 12 '" reads as 12. The plain integer parse is tried first so that whole
    // numbers up to 64 bits keep exact values.
    const std::string_view text = trimmed(m->text(column));
    std::int64_t whole = 0;
    std::string_view digits = text;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
        digits.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // The integer parse fails on fractions, exponents and text. Such values are parsed as a double
    // and truncated toward zero: "86410.75" gives 86410 and "-3.5" gives -3. "1e30" fails the
    // range test and is reported as not an integer.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        double real = 0.0;
        if (!parseDouble(text, real) ||
            !(std::trunc(real) >= -2147483648.0 && std::trunc(real) <= 2147483647.0)) {
            throw ValueError("Column '" + std::string(column) + "': '" + std::string(text) +
                             "' is not a valid integer value");
        }
        return static_cast<std::int32_t>(std::trunc(real));
    }
    // Whole numbers that fit in 64 bits but not 32 land here. For example, 2147483648, or
    // 6000000000 from 3000000000*2.
    if (whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max()) {
        throw ValueError("Column '" + std::string(column) + "': " + std::string(text) +
                         " is out of the 32-bit integer range");
    }
    return static_cast<std::int32_t>(whole);
}

double Query::asFloat(std::string_view column) const {
    // Not trimmed here, because parseDouble trims its own input.
    const std::string_view text = m->text(column);
    double value = 0.0;
    if (!parseDouble(text, value)) {
        throw ValueError("Column '" + std::string(column) + "': '" + std::string(text) +
                         "' is not a valid floating point value");
    }
    return value;
}

} // namespace platform::odbc
