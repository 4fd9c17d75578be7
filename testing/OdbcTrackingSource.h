#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Tracking databases for tests and benchmarks: SQLite files behind the SQLite ODBC driver, with
// data sources in a test-local configuration. Nothing is written outside a temporary folder.
namespace testing_support {

// The SQLite ODBC driver library, or an empty path when it is not installed (tests then skip).
std::filesystem::path sqliteOdbcDriver();

// Points this process's ODBC driver manager at an empty configuration in a temporary folder
// (ODBCSYSINI for the drivers and system sources, ODBCINI for the user's sources). Call before the
// first ODBC call; later calls do nothing. The folder goes when the process ends.
void useTestOdbcConfiguration();

// Adds or replaces a user data source on a SQLite file; removeDataSource takes it away again. The
// driver reads rows as the cursor moves (StepAPI), so a row can fail after the first ones were read.
void registerSqliteDataSource(const std::string& name, const std::filesystem::path& database);
void removeDataSource(const std::string& name);

// One row of the black-box format: Date1 whole days, Time1 seconds of the day since 1970-01-01.
struct BlackBoxRow {
    long long nupe = 0;
    long long date1 = 0;
    long long time1 = 0;
    long long course = 0;
    std::optional<double> x{};
    std::optional<double> y{};
    long long flag = 1;
};

// One row of the navigator format.
struct NavigatorRow {
    long long vehicleId = 0;
    long long gmTime = 0;
    long long course = 0;
    std::optional<double> x{};
    std::optional<double> y{};
    long long validity = 1;
    long long satellites = 8;
    double pdop = 2.0;
    double speed = 10.0;
};

// A tracking database file holding both formats: "navdata" carries the columns of both (a black-box
// row leaves the navigator columns NULL and the other way round), "<code>_navdata" the navigator's.
class TrackingDatabase {
public:
    explicit TrackingDatabase(std::filesystem::path file);
    ~TrackingDatabase();
    TrackingDatabase(const TrackingDatabase&) = delete;
    TrackingDatabase& operator=(const TrackingDatabase&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    void addBlackBox(const BlackBoxRow& row);
    // An empty code writes into navdata; otherwise into "<code>_navdata", created when first used.
    void addNavigator(const std::string& code, const NavigatorRow& row);
    void exec(const std::string& sql);
    void begin();
    void commit();

private:
    struct Db;
    std::filesystem::path m_file;
    Db* m_db = nullptr;
};

// A tracking database in its own temporary folder, registered as a user data source.
class OdbcTrackingSource {
public:
    explicit OdbcTrackingSource(std::string name = "tracking");
    ~OdbcTrackingSource();
    OdbcTrackingSource(const OdbcTrackingSource&) = delete;
    OdbcTrackingSource& operator=(const OdbcTrackingSource&) = delete;

    const std::string& name() const { return m_name; }
    TrackingDatabase& db() { return *m_db; }

private:
    std::string m_name;
    std::filesystem::path m_dir;
    std::optional<TrackingDatabase> m_db;
};

} // namespace testing_support
