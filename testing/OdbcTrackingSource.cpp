/*
 * Sets up a per-process ODBC configuration in a temporary folder and builds SQLite tracking files
 * that the SQLite ODBC driver reads through it. The configuration is a lazily created singleton
 * behind a mutex: odbcinst.ini names the driver as "SQLite3 test", user-odbc.ini lists one section
 * per registered source, and ODBCSYSINI/ODBCINI point the driver manager there. TrackingDatabase
 * writes rows straight through the SQLite library with prepared statements. OdbcTrackingSource
 * chains them: configuration, its own folder, the database file, then registration, undone in
 * reverse by its destructor.
 */
#include "testing/OdbcTrackingSource.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

// The SQLite ODBC driver leaks what it reads through the ODBC installer library, which it loads and
// unloads itself; under the address sanitizer testing/lsan.supp matches those leaks by the
// driver's frame, deeper in the stack than the fast unwinder reaches. Every program linking these
// fixtures therefore unwinds fully (elsewhere the function is unused).
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace testing_support {

namespace {

// mkdtemp replaces the trailing six X characters in place and creates the folder with owner-only
// permissions, e.g. "/tmp/mpodbc-a1B2c3".
std::filesystem::path makeTempDir(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// The process's test-local ODBC configuration, removed at exit.
struct Configuration {
    std::filesystem::path dir;
    // Keyed by source name, so registering a name again replaces its file, and sections are
    // written in name order.
    std::map<std::string, std::filesystem::path> sources;

    // Every source written by writeSources refers to the driver section "SQLite3 test" defined
    // here.
    Configuration() : dir(makeTempDir("mpodbc")) {
        std::ofstream drivers(dir / "odbcinst.ini", std::ios::trunc);
        // DontDLClose keeps the driver mapped after the last disconnect, so that leak reports
        // can still name it.
        drivers << "[SQLite3 test]\nDescription=SQLite3 ODBC driver\nDriver=" << sqliteOdbcDriver().string()
                << "\nDontDLClose=1\n";
        // An empty system sources file, so the driver manager finds no sources but the test's own.
        std::ofstream(dir / "odbc.ini", std::ios::trunc);
        // The user file exists before ODBCINI names it.
        writeSources();
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir / "user-odbc.ini").c_str(), 1);
    }
    // Runs at static destruction on a normal exit; failures to delete are ignored.
    ~Configuration() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Rewrites the whole user file from the map on every change.
    void writeSources() {
        // Written beside and renamed, so the driver manager never reads half a file.
        const auto temp = dir / "user-odbc.ini.new";
        {
            std::ofstream out(temp, std::ios::trunc);
            for (const auto& [name, database] : sources) {
                out << "[" << name << "]\nDriver=SQLite3 test\nDatabase=" << database.string()
                    << "\nTimeout=0\nStepAPI=1\n\n";
            }
        }
        std::filesystem::rename(temp, dir / "user-odbc.ini");
    }
};

// Guards the singleton's creation, the sources map and the rewriting of the file.
std::mutex g_mutex;

// A function-local static, so the folder and environment are set up once, on the first call from
// any of the functions below.
Configuration& configuration() {
    static Configuration config;
    return config;
}

} // namespace

// Returns the first of these install paths that exists.
std::filesystem::path sqliteOdbcDriver() {
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                                  "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                                  "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"}) {
        if (std::filesystem::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

// Only forces construction; once the configuration exists a call just takes and releases the lock.
void useTestOdbcConfiguration() {
    std::lock_guard lock(g_mutex);
    configuration();
}

void registerSqliteDataSource(const std::string& name, const std::filesystem::path& database) {
    std::lock_guard lock(g_mutex);
    auto& config = configuration();
    config.sources[name] = database;
    config.writeSources();
}

// Erasing an unknown name changes nothing, but the file is still rewritten.
void removeDataSource(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto& config = configuration();
    config.sources.erase(name);
    config.writeSources();
}

// ---------------------------------------------------------------------------------------------

struct TrackingDatabase::Db {
    sqlite3* handle = nullptr;
};

// The ctor frees Db itself on failure because a throwing constructor gets no destructor call; the
// message is read before the handle is closed.
TrackingDatabase::TrackingDatabase(std::filesystem::path file) : m_file(std::move(file)), m_db(new Db) {
    if (sqlite3_open(m_file.c_str(), &m_db->handle) != SQLITE_OK) {
        const std::string text = sqlite3_errmsg(m_db->handle);
        sqlite3_close(m_db->handle);
        delete m_db;
        throw std::runtime_error("cannot create " + m_file.string() + ": " + text);
    }
    // IF NOT EXISTS lets an existing file be reopened without error.
    exec("CREATE TABLE IF NOT EXISTS navdata ("
         "Nupe INTEGER, Date1 INTEGER, Time1 INTEGER, Flag INTEGER, "
         "VehicleID INTEGER, GMTime INTEGER, Validity INTEGER, NSatellits INTEGER, PDop REAL, Speed REAL, "
         "Course INTEGER, PositionX REAL, PositionY REAL)");
}

TrackingDatabase::~TrackingDatabase() {
    sqlite3_close(m_db->handle);
    delete m_db;
}

// sqlite3_exec allocates the error text, which must be released with sqlite3_free; the SQL is
// appended to the exception to show which statement failed.
void TrackingDatabase::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db->handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "";
        sqlite3_free(error);
        throw std::runtime_error("tracking database: " + text + " in " + sql);
    }
}

// Between begin and commit the inserts share one transaction instead of each committing on its
// own.
void TrackingDatabase::begin() {
    exec("BEGIN");
}
void TrackingDatabase::commit() {
    exec("COMMIT");
}

namespace {

// An absent coordinate is stored as NULL, e.g. a row without a position.
void bindOptional(sqlite3_stmt* stmt, int index, const std::optional<double>& value) {
    if (value) {
        sqlite3_bind_double(stmt, index, *value);
    } else {
        sqlite3_bind_null(stmt, index);
    }
}

// Finalizes before checking, so the statement is released on success and on failure; an INSERT
// that worked ends with SQLITE_DONE.
void run(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("tracking database: ") + sqlite3_errmsg(db));
    }
}

} // namespace

// Only the black-box columns are named, so the navigator columns of the row stay NULL.
void TrackingDatabase::addBlackBox(const BlackBoxRow& row) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db->handle,
                       "INSERT INTO navdata (Nupe, Date1, Time1, Flag, Course, PositionX, PositionY) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, row.nupe);
    sqlite3_bind_int64(stmt, 2, row.date1);
    sqlite3_bind_int64(stmt, 3, row.time1);
    sqlite3_bind_int64(stmt, 4, row.flag);
    sqlite3_bind_int64(stmt, 5, row.course);
    bindOptional(stmt, 6, row.x);
    bindOptional(stmt, 7, row.y);
    run(m_db->handle, stmt);
}

void TrackingDatabase::addNavigator(const std::string& code, const NavigatorRow& row) {
    // The name is double-quoted as one identifier: code "bus" gives "bus_navdata", an empty code
    // gives "navdata", which the constructor already made, so no CREATE runs.
    std::string table = "\"";
    table.append(code.empty() ? std::string("navdata") : code + "_navdata").append("\"");
    if (!code.empty()) {
        exec("CREATE TABLE IF NOT EXISTS " + table +
             " (VehicleID INTEGER, GMTime INTEGER, Validity INTEGER, NSatellits INTEGER, PDop REAL, "
             "Speed REAL, Course INTEGER, PositionX REAL, PositionY REAL)");
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        m_db->handle,
        ("INSERT INTO " + table +
         " (VehicleID, GMTime, Validity, NSatellits, PDop, Speed, Course, PositionX, PositionY) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
            .c_str(),
        -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, row.vehicleId);
    sqlite3_bind_int64(stmt, 2, row.gmTime);
    sqlite3_bind_int64(stmt, 3, row.validity);
    sqlite3_bind_int64(stmt, 4, row.satellites);
    sqlite3_bind_double(stmt, 5, row.pdop);
    sqlite3_bind_double(stmt, 6, row.speed);
    sqlite3_bind_int64(stmt, 7, row.course);
    bindOptional(stmt, 8, row.x);
    bindOptional(stmt, 9, row.y);
    run(m_db->handle, stmt);
}

// ---------------------------------------------------------------------------------------------

OdbcTrackingSource::OdbcTrackingSource(std::string name) : m_name(std::move(name)) {
    // The configuration comes first, so the environment is set before anything registers or
    // connects.
    useTestOdbcConfiguration();
    m_dir = makeTempDir("mptrack");
    m_db.emplace(m_dir / "tracking.db");
    registerSqliteDataSource(m_name, m_db->file());
}

OdbcTrackingSource::~OdbcTrackingSource() {
    // Unregisters before closing and deleting the file, so the source never names a file that is
    // gone.
    removeDataSource(m_name);
    m_db.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

} // namespace testing_support
