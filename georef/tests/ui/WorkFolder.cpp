/*
 * Builds the empty SQLite work tables a test needs, and switches the process's working folder for
 * one scope. createWorkTables runs one CREATE TABLE statement per database file through
 * createTable, which opens (and so creates) the file, executes the statement, and closes the file
 * before reporting any failure. CurrentFolder saves the current folder in its constructor and
 * restores it in its destructor.
 */
#include "georef/tests/ui/WorkFolder.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace georef_fixture {

namespace {

void createTable(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // sqlite3_open can hand back a handle even when it fails, so the handle is closed on this path
    // too.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + file.string());
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, and the database is closed before the
    // throw, so a failed statement leaves no handle open.
    const std::string text = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot create " + file.string() + ": " + text);
    }
}

} // namespace

void createWorkTables(const std::filesystem::path& folder) {
    createTable(
        folder / "tiers.DB",
        "CREATE TABLE tiers (ID SMALLINT, AbsPixelX INTEGER, AbsPixelY INTEGER, DX DOUBLE, DY DOUBLE)");
    createTable(folder / "data.db", "CREATE TABLE data (VehicleID INTEGER, GMTime INTEGER, PositionX DOUBLE, "
                                    "PositionY DOUBLE, PixelX INTEGER, PixelY INTEGER, Course INTEGER)");
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    // The non-throwing overload is used because a destructor must not throw; a failure to restore
    // the folder is silently dropped.
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

} // namespace georef_fixture
