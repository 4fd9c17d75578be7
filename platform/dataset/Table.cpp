/*
 * Implements a cursor-based table over one table of a SQLite file. Record holds each field as an
 * int64, a double or null, checked against its FieldDef. Table::Impl keeps every row of the stored
 * columns in rowid order, plus an optional filtered view of row indices, a cursor into that view
 * and an edit buffer. open() takes an exclusive lock that lasts until close(), reads all rows and
 * prepares insert, update and delete statements; posts write through those statements and then
 * patch the cache without reading the file again. Cursor moves post a pending edit first, and
 * changes are reported to listeners, except inside a transaction, where commit sends a single
 * Reset.
 */
#include "platform/dataset/Table.h"

#include "platform/vcl/Convert.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace platform::dataset {

namespace {

// Compares ASCII letters without regard to case and all other bytes exactly; names of different
// lengths never match, because both ranges are passed to std::equal.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Quotes an identifier for SQL by doubling each embedded quote, so a"b becomes "a""b"; this lets
// any table or column name reach SQL as a name.
std::string sqlName(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Empty text counts as blank too, so setText("") clears the field.
bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Owns one prepared statement; reset before every use.
class Statement {
public:
    Statement() = default;
    // The error text is copied before finalizing. Because the constructor throws, the destructor
    // never runs, so the statement has to be finalized here.
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK) {
            std::string text = sqlite3_errmsg(db);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DatasetError(text);
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}
    // The old statement moves into `other` and is finalized when that object dies. releaseDb
    // depends on this: assigning a temporary Statement() finalizes the old statement at the end of
    // that expression.
    Statement& operator=(Statement&& other) noexcept {
        std::swap(m_stmt, other.m_stmt);
        return *this;
    }
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Maps int64 to an SQLite integer and double to a real; any other alternative binds NULL.
void bindValue(sqlite3_stmt* stmt, int index, const Record::Value& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        sqlite3_bind_double(stmt, index, *d);
    } else {
        sqlite3_bind_null(stmt, index);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Record

Record::Record(std::shared_ptr<const std::vector<FieldDef>> fields)
    : m_fields(std::move(fields)), m_values(m_fields->size()) {}

// Linear, case-insensitive search where the first match wins. A Record with no field list throws
// for every name, just as for an unknown one, and every named accessor goes through here.
int Record::fieldIndex(std::string_view name) const {
    if (m_fields) {
        for (std::size_t i = 0; i < m_fields->size(); ++i) {
            if (sameName((*m_fields)[i].name, name)) {
                return static_cast<int>(i);
            }
        }
    }
    throw DatasetError("Field '" + std::string(name) + "' not found");
}

bool Record::isNull(std::string_view field) const {
    return std::holds_alternative<std::monostate>(value(fieldIndex(field)));
}

// int64 values outside the int32 range throw. Doubles are truncated toward zero, so -2.7 gives -2
// and 2147483647.9 gives 2147483647. Null gives 0.
std::int32_t Record::asInteger(std::string_view field) const {
    const Value& v = value(fieldIndex(field));
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) {
            throw DatasetError("Value of field '" + std::string(field) + "' is out of range");
        }
        return static_cast<std::int32_t>(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        const double t = std::trunc(*d);
        // Written as a negated range test so that NaN, which fails both comparisons, throws as
        // well.
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) {
            throw DatasetError("Value of field '" + std::string(field) + "' is out of range");
        }
        return static_cast<std::int32_t>(t);
    }
    return 0;
}

// Null gives 0.0; an int64 beyond 2^53 can lose precision in the conversion.
double Record::asFloat(std::string_view field) const {
    const Value& v = value(fieldIndex(field));
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    return 0.0;
}

// Null gives empty text. Float fields are formatted through asFloat; every other type goes through
// asInteger, so an out-of-range value throws here as well.
std::string Record::asText(std::string_view field) const {
    const int index = fieldIndex(field);
    const Value& v = value(index);
    if (std::holds_alternative<std::monostate>(v)) {
        return {};
    }
    if ((*m_fields)[static_cast<std::size_t>(index)].type == FieldType::Float) {
        return platform::vcl::FloatToStr(asFloat(field));
    }
    return platform::vcl::IntToStr(asInteger(field));
}

// SmallInt fields are range-checked. A Float field stores the value as a double so the alternative
// matches the field type; other types store it as int64.
void Record::setInteger(std::string_view field, std::int32_t value) {
    const int index = fieldIndex(field);
    const FieldDef& def = (*m_fields)[static_cast<std::size_t>(index)];
    if (def.type == FieldType::SmallInt && (value < -32768 || value > 32767)) {
        throw DatasetError(std::to_string(value) + " is not a valid value for field '" + def.name +
                           "'. The allowed range is -32768 to 32767");
    }
    if (def.type == FieldType::Float) {
        m_values[static_cast<std::size_t>(index)] = static_cast<double>(value);
    } else {
        m_values[static_cast<std::size_t>(index)] = static_cast<std::int64_t>(value);
    }
}

// Only Float fields accept this, and infinities and NaN are rejected, so these setters never put a
// non-finite double in the buffer.
void Record::setFloat(std::string_view field, double value) {
    const int index = fieldIndex(field);
    const FieldDef& def = (*m_fields)[static_cast<std::size_t>(index)];
    if (def.type != FieldType::Float) {
        throw DatasetError("Field '" + def.name + "' is not a floating point field");
    }
    if (!std::isfinite(value)) {
        throw DatasetError("Invalid floating point value for field '" + def.name + "'");
    }
    m_values[static_cast<std::size_t>(index)] = value;
}

// Blank text (spaces and tabs only) makes the field null. Anything else is parsed by field type
// and then passes through setFloat or setInteger and their checks.
void Record::setText(std::string_view field, std::string_view text) {
    const int index = fieldIndex(field);
    if (isBlank(text)) {
        m_values[static_cast<std::size_t>(index)] = std::monostate{};
        return;
    }
    if ((*m_fields)[static_cast<std::size_t>(index)].type == FieldType::Float) {
        setFloat(field, platform::vcl::StrToFloat(text));
    } else {
        setInteger(field, platform::vcl::StrToInt(text));
    }
}

void Record::clear(std::string_view field) {
    m_values[static_cast<std::size_t>(fieldIndex(field))] = {};
}

// Stores a value with no type check, only a bounds check through at(); it is used to copy cached
// row values into records.
void Record::setValue(int index, Value value) {
    m_values.at(static_cast<std::size_t>(index)) = std::move(value);
}

// ---------------------------------------------------------------------------------------------
// Table

struct Table::Impl {
    struct Row {
        // Key for the cache order and for every update and delete in the file.
        std::int64_t rowid = 0;
        std::vector<Record::Value> values; // stored fields only, in m_stored order
    };

    // Shared with every Record the table builds, so all of them use the same definitions.
    std::filesystem::path file;
    std::string tableName;
    std::shared_ptr<const std::vector<FieldDef>> fields;
    // Its order is the order of columns, of Row::values and of the bound parameters ?1..?n.
    std::vector<int> stored;          // indices into fields of the stored ones
    std::vector<int> calculated;      // and of the calculated ones
    std::vector<std::string> columns; // the file's own spelling of each stored field

    sqlite3* db = nullptr;
    Statement insertStmt, updateStmt, deleteStmt;

    std::vector<Row> rows;                        // every row, rowid ascending
    // When empty, view positions equal row indices; see rowIndex.
    std::optional<std::vector<std::size_t>> view; // the filtered rows (indices into rows)
    int cursor = -1;                              // position in the view, -1 without rows
    bool eof = true;
    bool bof = true;
    TableState state = TableState::Inactive;
    int insertReturn = -1; // cursor before append, for cancel
    // The record at the cursor. The field setters write here, and post copies its stored fields
    // out.
    Record buffer;

    std::vector<Condition> filter;
    bool filtered = false;
    std::function<void(Record&)> calc;
    struct ListenerEntry {
        Listener listener;
        bool removed = false; // removed while the listeners were being told; erased afterwards
    };
    // An ordered map, so listeners are told in ascending id order, which is registration order.
    std::map<int, ListenerEntry> listeners;
    int nextListener = 1;
    // Depth of nested notify calls; a listener that moves the cursor enters notify again.
    int notifying = 0;
    bool inTransaction = false;
    // While a transaction is open, notify only sets this flag, and commit sends one Reset if it is
    // set.
    bool changedInTransaction = false;

    std::string where() const { return "table " + file.string(); }

    // Adds the file and SQLite's latest error text for the connection, or "no database" when there
    // is none.
    [[noreturn]] void fail(const std::string& what) const {
        throw DatasetError(what + " (" + file.string() + "): " + (db ? sqlite3_errmsg(db) : "no database"));
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail(std::string("Table engine error in \"") + sql + "\"");
        }
    }

    std::size_t viewSize() const { return view ? view->size() : rows.size(); }
    // Maps a view position to an index into rows. For example, with view {2, 5}, position 1 is
    // rows[5]. No bounds check is made here; callers check the cursor first.
    std::size_t rowIndex(int pos) const {
        return view ? (*view)[static_cast<std::size_t>(pos)] : static_cast<std::size_t>(pos);
    }

    void notify(TableChange change) {
        if (inTransaction) {
            changedInTransaction = true;
            return;
        }
        // Called on every cursor move: no copy of the listeners. One removed meanwhile (even the
        // one being told) is only marked here, so neither the walk nor a running listener is cut
        // short, and erased when the outermost telling ends.
        struct Telling {
            // The guard decrements even if a listener throws, and only the outermost guard erases
            // the marked entries.
            Impl& impl;
            explicit Telling(Impl& i) : impl(i) { ++impl.notifying; }
            ~Telling() {
                if (--impl.notifying == 0) {
                    std::erase_if(impl.listeners, [](const auto& item) { return item.second.removed; });
                }
            }
        } telling(*this);
        // Map iterators survive insertion, and new ids are always larger, so a listener added
        // during this walk comes after the current entry and is told in this same round.
        for (auto& [id, entry] : listeners) {
            if (!entry.removed && entry.listener) {
                entry.listener(change);
            }
        }
    }

    // Copies stored values to their field indices and makes calculated fields null before calc
    // runs, so the callback sees fresh stored values and no stale results.
    void fill(Record& r, const Row& row) const {
        for (std::size_t k = 0; k < stored.size(); ++k) {
            r.setValue(stored[k], row.values[k]);
        }
        for (int index : calculated) {
            r.setValue(index, std::monostate{});
        }
        if (calc) {
            calc(r);
        }
    }

    // Builds a fresh Record for one row, leaving the buffer untouched; locate and rowAt use it.
    Record recordOf(const Row& row) const {
        Record r(fields);
        fill(r, row);
        return r;
    }

    // With no valid cursor (empty view or -1) the buffer becomes an all-null record, with calc
    // still applied.
    void loadBuffer() {
        if (cursor >= 0 && static_cast<std::size_t>(cursor) < viewSize()) {
            fill(buffer, rows[rowIndex(cursor)]);
        } else {
            buffer = Record(fields);
            if (calc) {
                calc(buffer);
            }
        }
    }

    // Selects rowid and then the stored columns in stored order, so result column k+1 is stored
    // field k. Text or blob values throw. Rows are gathered in a local vector and swapped in only
    // after SQLITE_DONE, so a failure keeps the old cache.
    void readRows() {
        std::string sql = "SELECT rowid";
        for (const auto& c : columns) {
            sql += ", " + sqlName(c);
        }
        sql += " FROM " + sqlName(tableName) + " ORDER BY rowid";
        Statement stmt(db, sql);
        std::vector<Row> loaded;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            Row row;
            row.rowid = sqlite3_column_int64(stmt.get(), 0);
            row.values.resize(columns.size());
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const int col = static_cast<int>(k) + 1;
                switch (sqlite3_column_type(stmt.get(), col)) {
                case SQLITE_INTEGER:
                    row.values[k] = sqlite3_column_int64(stmt.get(), col);
                    break;
                case SQLITE_FLOAT:
                    row.values[k] = sqlite3_column_double(stmt.get(), col);
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    throw DatasetError("Field '" + columns[k] + "' of " + where() +
                                       " holds a value that is not a number");
                }
            }
            loaded.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            fail("Cannot read " + where());
        }
        rows = std::move(loaded);
    }

    // Without filtering, the view is dropped and every row shows. Otherwise conditions are joined
    // with AND and bound as doubles. For example, Price >= 10 and Qty < 3 give WHERE "Price" >= ?1
    // AND "Qty" < ?2 ORDER BY rowid. Null columns never satisfy an SQL comparison, so those rows
    // drop out. An empty condition list gives all rows.
    void applyFilter() {
        if (!filtered) {
            view.reset();
            return;
        }
        std::string sql = "SELECT rowid FROM " + sqlName(tableName);
        // The operator's numeric value indexes this list.
        const char* ops[] = {"<", "<=", "=", "<>", ">=", ">"};
        for (std::size_t i = 0; i < filter.size(); ++i) {
            const int index = buffer.fieldIndex(filter[i].field);
            const auto it = std::find(stored.begin(), stored.end(), index);
            if (it == stored.end()) {
                // Calculated fields have no column to compare against, so they are rejected here,
                // at apply time.
                throw DatasetError("Field '" + filter[i].field + "' cannot be filtered: it is calculated");
            }
            const auto column = columns[static_cast<std::size_t>(it - stored.begin())];
            sql += (i == 0 ? " WHERE " : " AND ") + sqlName(column) + " " +
                   ops[static_cast<int>(filter[i].op)] + " ?" + std::to_string(i + 1);
        }
        sql += " ORDER BY rowid";
        Statement stmt(db, sql);
        for (std::size_t i = 0; i < filter.size(); ++i) {
            sqlite3_bind_double(stmt.get(), static_cast<int>(i) + 1, filter[i].value);
        }
        std::vector<std::size_t> matches;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const std::int64_t rowid = sqlite3_column_int64(stmt.get(), 0);
            // Rowids missing from the cache are skipped. Both sides are ordered by rowid, so the
            // view stays ascending.
            const auto pos = findRow(rowid);
            if (pos) {
                matches.push_back(*pos);
            }
        }
        if (rc != SQLITE_DONE) {
            fail("Cannot filter " + where());
        }
        view = std::move(matches);
    }

    // Binary search that depends on rows staying sorted ascending by rowid.
    std::optional<std::size_t> findRow(std::int64_t rowid) const {
        const auto it = std::lower_bound(rows.begin(), rows.end(), rowid,
                                         [](const Row& r, std::int64_t id) { return r.rowid < id; });
        if (it == rows.end() || it->rowid != rowid) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - rows.begin());
    }

    // Cursor on the first view position holding `rowid`, else clamped to the view.
    void placeCursor(std::optional<std::int64_t> rowid, int fallback) {
        const int n = static_cast<int>(viewSize());
        cursor = n == 0 ? -1 : std::clamp(fallback, 0, n - 1);
        if (rowid) {
            for (int pos = 0; pos < n; ++pos) {
                if (rows[rowIndex(pos)].rowid == *rowid) {
                    cursor = pos;
                    break;
                }
            }
        }
        eof = bof = (n == 0);
        loadBuffer();
    }

    std::optional<std::int64_t> currentRowid() const {
        if (cursor >= 0 && static_cast<std::size_t>(cursor) < viewSize()) {
            return rows[rowIndex(cursor)].rowid;
        }
        return std::nullopt;
    }

    void requireActive() const {
        if (state == TableState::Inactive) {
            throw DatasetError("Cannot perform this operation on a closed dataset (" + file.string() + ")");
        }
    }

    // Returns stored values in stored order, ready to bind to ?1..?n.
    std::vector<Record::Value> storedValues(const Record& r) const {
        std::vector<Record::Value> values(stored.size());
        for (std::size_t k = 0; k < stored.size(); ++k) {
            values[k] = r.value(stored[k]);
        }
        return values;
    }

    // Statements are finalized before sqlite3_close, because SQLite will not close a connection
    // that still has unfinalized statements.
    void releaseDb() {
        insertStmt = Statement();
        updateStmt = Statement();
        deleteStmt = Statement();
        if (db) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
};

// Splits the field definitions into stored and calculated lists by their flag, keeping definition
// order in each. No file is touched until open().
Table::Table(std::filesystem::path file, std::string tableName, std::vector<FieldDef> fields)
    : m(std::make_unique<Impl>()) {
    m->file = std::move(file);
    m->tableName = std::move(tableName);
    m->fields = std::make_shared<const std::vector<FieldDef>>(std::move(fields));
    for (std::size_t i = 0; i < m->fields->size(); ++i) {
        ((*m->fields)[i].calculated ? m->calculated : m->stored).push_back(static_cast<int>(i));
    }
    m->buffer = Record(m->fields);
}

// Releases the connection without telling listeners, unlike close().
Table::~Table() {
    m->releaseDb();
}

void Table::open() {
    if (active()) {
        return;
    }
    // Stored back into file on success, so file() and later messages show the absolute path.
    const std::filesystem::path path = std::filesystem::absolute(m->file);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        throw DatasetError("Cannot open table " + path.string() + ": the file does not exist");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw DatasetError("Cannot open table " + path.string() + ": not a regular file");
    }
    // SQLite opens these beside the table by name; it would wait for ever on a FIFO left there.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::filesystem::path companion = path;
        companion += suffix;
        const auto companionStatus = std::filesystem::status(companion, ec);
        if (std::filesystem::exists(companionStatus) && !std::filesystem::is_regular_file(companionStatus)) {
            throw DatasetError("Cannot open table " + path.string() + ": " + companion.string() +
                               " is not a regular file");
        }
    }
    // Never create the file: a missing table is an error the operator must see.
    if (sqlite3_open_v2(path.c_str(), &m->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // A failed open may still allocate a handle, so its message is read before releaseDb
        // closes it; a null handle means SQLite could not allocate one.
        const std::string text = m->db ? sqlite3_errmsg(m->db) : "out of memory";
        m->releaseDb();
        throw DatasetError("Cannot open table " + path.string() + ": " + text);
    }
    try {
        if (sqlite3_db_readonly(m->db, "main") == 1) {
            throw DatasetError("Cannot open table " + path.string() + ": the file is read-only");
        }
        // With no busy wait, a file locked elsewhere fails at once with SQLITE_BUSY instead of
        // waiting.
        sqlite3_busy_timeout(m->db, 0);
        m->exec("PRAGMA locking_mode=EXCLUSIVE");
        // The exclusive lock of this write transaction stays after COMMIT in exclusive locking mode,
        // so from here on no other program can read or write the file until close().
        const int rc = sqlite3_exec(m->db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            throw DatasetError("Table " + path.string() + " is in use by another program");
        }
        if (rc != SQLITE_OK) {
            throw DatasetError("Cannot open table " + path.string() + ": " + sqlite3_errmsg(m->db));
        }
        std::vector<std::string> present;
        {
            Statement info(m->db, "SELECT name FROM pragma_table_info(?1)");
            sqlite3_bind_text(info.get(), 1, m->tableName.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(info.get()) == SQLITE_ROW) {
                present.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
            }
        }
        if (present.empty()) {
            throw DatasetError("Cannot open table " + path.string() + ": the file holds no table \"" +
                               m->tableName + "\"");
        }
        m->columns.clear();
        // Each stored field is matched case-insensitively to the file's own column spelling;
        // columns that no field names are ignored.
        for (int index : m->stored) {
            const std::string& name = (*m->fields)[static_cast<std::size_t>(index)].name;
            const auto it = std::find_if(present.begin(), present.end(),
                                         [&](const std::string& p) { return sameName(p, name); });
            if (it == present.end()) {
                throw DatasetError("Cannot open table " + path.string() + ": field '" + name + "' not found");
            }
            m->columns.push_back(*it);
        }
        // Rows are read inside the exclusive transaction, and its COMMIT keeps the lock.
        m->readRows();
        m->exec("COMMIT");

        std::string cols, params, sets;
        // For columns A and B this gives cols "A", "B", params ?1, ?2 and sets "A" = ?1, "B" = ?2;
        // the update's rowid parameter then becomes ?3.
        for (std::size_t k = 0; k < m->columns.size(); ++k) {
            cols += (k ? ", " : "") + sqlName(m->columns[k]);
            params += (k ? ", ?" : "?") + std::to_string(k + 1);
            sets += (k ? ", " : "") + sqlName(m->columns[k]) + " = ?" + std::to_string(k + 1);
        }
        const std::string table = sqlName(m->tableName);
        m->insertStmt = Statement(m->db, "INSERT INTO " + table + " (" + cols + ") VALUES (" + params + ")");
        m->updateStmt = Statement(m->db, "UPDATE " + table + " SET " + sets + " WHERE rowid = ?" +
                                             std::to_string(m->columns.size() + 1));
        m->deleteStmt = Statement(m->db, "DELETE FROM " + table + " WHERE rowid = ?1");
    } catch (...) {
        m->releaseDb();
        m->rows.clear();
        throw;
    }
    m->file = path;
    m->state = TableState::Browse;
    // Each open starts unfiltered, but the conditions themselves are kept.
    m->filtered = false;
    m->view.reset();
    m->inTransaction = false;
    m->placeCursor(std::nullopt, 0);
    m->notify(TableChange::Reset);
}

// An open transaction is rolled back, and a pending Edit or Insert buffer is dropped without
// posting. The filter flag and conditions survive.
void Table::close() {
    if (!active()) {
        return;
    }
    if (m->inTransaction) {
        sqlite3_exec(m->db, "ROLLBACK", nullptr, nullptr, nullptr);
        m->inTransaction = false;
    }
    m->releaseDb();
    m->rows.clear();
    m->view.reset();
    m->state = TableState::Inactive;
    m->cursor = -1;
    m->eof = m->bof = true;
    m->buffer = Record(m->fields);
    m->notify(TableChange::Reset);
}

bool Table::active() const {
    return m->state != TableState::Inactive;
}
TableState Table::state() const {
    return m->state;
}
const std::filesystem::path& Table::file() const {
    return m->file;
}
const std::vector<FieldDef>& Table::fields() const {
    return *m->fields;
}

namespace {
// The class library's cursor moves post a pending row first.
void checkBrowse(Table& t) {
    // Posting can throw, and a failed post stops the move.
    if (t.state() == TableState::Edit || t.state() == TableState::Insert) {
        t.post();
    }
}
} // namespace

// bof is set even when rows exist; eof is set only for an empty view.
void Table::first() {
    m->requireActive();
    checkBrowse(*this);
    m->cursor = m->viewSize() == 0 ? -1 : 0;
    m->bof = true;
    m->eof = m->viewSize() == 0;
    m->loadBuffer();
    m->notify(TableChange::Cursor);
}

// On an empty view the cursor becomes -1. On the last row eof stays false until next() tries to go
// past it.
void Table::last() {
    m->requireActive();
    checkBrowse(*this);
    const int n = static_cast<int>(m->viewSize());
    m->cursor = n - 1;
    m->bof = m->eof = (n == 0);
    m->loadBuffer();
    m->notify(TableChange::Cursor);
}

void Table::next() {
    m->requireActive();
    checkBrowse(*this);
    const int n = static_cast<int>(m->viewSize());
    // At the last row the cursor, buffer and listeners are left alone and only eof is set.
    if (m->cursor + 1 < n) {
        ++m->cursor;
        m->bof = false;
        m->eof = false;
        m->loadBuffer();
        m->notify(TableChange::Cursor);
    } else {
        m->eof = true;
    }
}

void Table::prior() {
    m->requireActive();
    checkBrowse(*this);
    // At the first row only bof is set, with nothing reloaded or reported.
    if (m->cursor > 0) {
        --m->cursor;
        m->bof = false;
        m->eof = false;
        m->loadBuffer();
        m->notify(TableChange::Cursor);
    } else {
        m->bof = true;
    }
}

// Clamps the request, so 10 on 4 rows gives 3 and a negative value gives 0. An empty view does
// nothing and tells no one.
void Table::moveTo(int recNo) {
    m->requireActive();
    checkBrowse(*this);
    const int n = static_cast<int>(m->viewSize());
    if (n == 0) {
        return;
    }
    m->cursor = std::clamp(recNo, 0, n - 1);
    m->bof = m->eof = false;
    m->loadBuffer();
    m->notify(TableChange::Cursor);
}

bool Table::eof() const {
    return m->eof;
}
bool Table::bof() const {
    return m->bof;
}
int Table::recNo() const {
    // The appended row has no position until posted, so -1 is reported; otherwise this is the
    // zero-based position in the view.
    return m->state == TableState::Insert ? -1 : m->cursor;
}
int Table::recordCount() const {
    return static_cast<int>(m->viewSize());
}
bool Table::isEmpty() const {
    return m->viewSize() == 0;
}

// Returns the live buffer, which changes with later moves and edits.
const Record& Table::record() const {
    return m->buffer;
}

namespace {
// Calculated fields may be set in any state, so the calc callback can fill them while browsing.
// Stored fields need Edit or Insert, and unknown names throw during the lookup.
void requireWritable(const Table& t, const Record& r, std::string_view field) {
    const auto& def = r.fields()[static_cast<std::size_t>(r.fieldIndex(field))];
    if (!def.calculated && t.state() != TableState::Edit && t.state() != TableState::Insert) {
        throw DatasetError("Dataset not in edit or insert mode");
    }
}
} // namespace

void Table::setInteger(std::string_view field, std::int32_t value) {
    requireWritable(*this, m->buffer, field);
    m->buffer.setInteger(field, value);
}

void Table::setFloat(std::string_view field, double value) {
    requireWritable(*this, m->buffer, field);
    m->buffer.setFloat(field, value);
}

void Table::setText(std::string_view field, std::string_view text) {
    requireWritable(*this, m->buffer, field);
    m->buffer.setText(field, text);
}

void Table::clear(std::string_view field) {
    requireWritable(*this, m->buffer, field);
    m->buffer.clear(field);
}

// Posts any pending edit, saves the cursor for cancel() and starts from an all-null buffer. calc
// is not run on that buffer, and nothing is written until post().
void Table::append() {
    m->requireActive();
    checkBrowse(*this);
    m->insertReturn = m->cursor;
    m->buffer = Record(m->fields);
    m->state = TableState::Insert;
    m->eof = m->bof = false;
    m->notify(TableChange::Row);
}

// Does nothing outside Browse, so a repeated call or a call during Insert is ignored; a current
// row is required.
void Table::edit() {
    m->requireActive();
    if (m->state != TableState::Browse) {
        return;
    }
    if (!m->currentRowid()) {
        throw DatasetError("Cannot edit: " + m->where() + " has no current row");
    }
    m->state = TableState::Edit;
}

// Does nothing in Browse or Inactive. On a failed step, fail() throws before the state changes, so
// the buffer is kept for a retry or cancel().
void Table::post() {
    if (m->state == TableState::Insert) {
        const auto values = m->storedValues(m->buffer);
        sqlite3_stmt* s = m->insertStmt.get();
        sqlite3_reset(s);
        for (std::size_t k = 0; k < values.size(); ++k) {
            bindValue(s, static_cast<int>(k) + 1, values[k]);
        }
        if (sqlite3_step(s) != SQLITE_DONE) {
            sqlite3_reset(s);
            m->fail("Cannot post to " + m->where());
        }
        sqlite3_reset(s);
        // SQLite's assigned rowid decides where the row goes in the sorted cache.
        Impl::Row row{sqlite3_last_insert_rowid(m->db), values};
        const auto at = std::lower_bound(m->rows.begin(), m->rows.end(), row.rowid,
                                         [](const Impl::Row& r, std::int64_t id) { return r.rowid < id; });
        const auto index = static_cast<std::size_t>(at - m->rows.begin());
        const bool atEnd = at == m->rows.end();
        m->rows.insert(at, std::move(row));
        m->state = TableState::Browse;
        // The quick path applies only when no filter is on and the new rowid sorts last; then the
        // new row is simply the last position. Otherwise the filter is re-run and the cursor goes
        // to the new row, or to the old position clamped if the filter leaves it out.
        if (m->filtered || !atEnd) {
            m->applyFilter();
            m->placeCursor(m->rows[index].rowid, m->cursor);
        } else {
            m->cursor = static_cast<int>(m->rows.size()) - 1;
            m->eof = m->bof = false;
            m->loadBuffer();
        }
        m->notify(TableChange::Reset);
    } else if (m->state == TableState::Edit) {
        const auto values = m->storedValues(m->buffer);
        // The cursor cannot move during Edit, because moves post first, so it still marks the
        // edited row.
        const std::int64_t rowid = *m->currentRowid();
        sqlite3_stmt* s = m->updateStmt.get();
        sqlite3_reset(s);
        for (std::size_t k = 0; k < values.size(); ++k) {
            bindValue(s, static_cast<int>(k) + 1, values[k]);
        }
        sqlite3_bind_int64(s, static_cast<int>(values.size()) + 1, rowid);
        if (sqlite3_step(s) != SQLITE_DONE) {
            sqlite3_reset(s);
            m->fail("Cannot post to " + m->where());
        }
        sqlite3_reset(s);
        // The cache takes the posted values, and the reload runs calc again on them.
        m->rows[m->rowIndex(m->cursor)].values = values;
        m->state = TableState::Browse;
        m->loadBuffer();
        m->notify(TableChange::Row);
    }
}

// Insert returns to the cursor saved by append(); Edit reloads the row, discarding the buffer's
// changes. In Browse it does nothing.
void Table::cancel() {
    if (m->state == TableState::Insert) {
        m->state = TableState::Browse;
        m->cursor = m->insertReturn;
        m->eof = m->bof = m->viewSize() == 0;
        m->loadBuffer();
        m->notify(TableChange::Row);
    } else if (m->state == TableState::Edit) {
        m->state = TableState::Browse;
        m->loadBuffer();
        m->notify(TableChange::Row);
    }
}

// During Insert it only cancels. A pending Edit is abandoned unposted, and an empty view throws.
void Table::deleteRecord() {
    m->requireActive();
    if (m->state == TableState::Insert) {
        cancel();
        return;
    }
    m->state = TableState::Browse;
    const auto rowid = m->currentRowid();
    if (!rowid) {
        throw DatasetError("Cannot perform this operation on an empty dataset (" + m->file.string() + ")");
    }
    sqlite3_stmt* s = m->deleteStmt.get();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, *rowid);
    if (sqlite3_step(s) != SQLITE_DONE) {
        sqlite3_reset(s);
        m->fail("Cannot delete from " + m->where());
    }
    sqlite3_reset(s);
    const std::size_t index = m->rowIndex(m->cursor);
    m->rows.erase(m->rows.begin() + static_cast<std::ptrdiff_t>(index));
    if (m->view) {
        auto& v = *m->view;
        // View indices above the deleted one move down by one so they still name the same rows.
        // For example, view {1, 4, 6} with the cursor on position 1 (rows[4]) becomes {1, 5}, and
        // the cursor stays at position 1, now on the next row, or is clamped to the new last row.
        v.erase(v.begin() + m->cursor);
        for (auto& i : v) {
            if (i > index) {
                --i;
            }
        }
    }
    m->placeCursor(std::nullopt, m->cursor);
    m->notify(TableChange::Reset);
}

// Discards a pending edit, deletes every row in the file and leaves any filter on, with an empty
// view.
void Table::emptyTable() {
    m->requireActive();
    cancel();
    m->exec(("DELETE FROM " + sqlName(m->tableName)).c_str());
    m->rows.clear();
    if (m->view) {
        m->view->clear();
    }
    m->placeCursor(std::nullopt, 0);
    m->notify(TableChange::Reset);
}

// Reads the file again and keeps the current row by its rowid, or else the same position clamped
// to the new view.
void Table::refresh() {
    m->requireActive();
    checkBrowse(*this);
    const auto rowid = m->currentRowid();
    m->readRows();
    m->applyFilter();
    m->placeCursor(rowid, m->cursor);
    m->notify(TableChange::Reset);
}

// Scans the view from its start and stops at the first match. Stored values come from the cache,
// with integers compared as doubles and nulls never matching. A calculated field needs a Record
// built and calc run for each row. With no match, the cursor, buffer and listeners stay as they
// were and false is returned.
bool Table::locate(std::string_view field, double value) {
    m->requireActive();
    checkBrowse(*this);
    const int index = m->buffer.fieldIndex(field);
    const auto storedAt = std::find(m->stored.begin(), m->stored.end(), index);
    const int n = static_cast<int>(m->viewSize());
    for (int pos = 0; pos < n; ++pos) {
        const Impl::Row& row = m->rows[m->rowIndex(pos)];
        bool match;
        if (storedAt != m->stored.end()) {
            const auto& v = row.values[static_cast<std::size_t>(storedAt - m->stored.begin())];
            match = (std::holds_alternative<std::int64_t>(v) &&
                     static_cast<double>(std::get<std::int64_t>(v)) == value) ||
                    (std::holds_alternative<double>(v) && std::get<double>(v) == value);
        } else {
            const Record r = m->recordOf(row);
            match = !std::holds_alternative<std::monostate>(r.value(index)) && r.asFloat(field) == value;
        }
        if (match) {
            m->cursor = pos;
            m->eof = m->bof = false;
            m->loadBuffer();
            m->notify(TableChange::Cursor);
            return true;
        }
    }
    return false;
}

// Unknown names throw before anything changes. If filtering is already on for an open table, the
// new conditions apply at once; otherwise they wait for setFiltered(true).
void Table::setFilter(std::vector<Condition> conditions) {
    for (const auto& c : conditions) {
        m->buffer.fieldIndex(c.field); // unknown fields fail here, not at the first use
    }
    m->filter = std::move(conditions);
    if (m->filtered && active()) {
        setFiltered(true);
    }
}

// The flag is stored even when inactive. On an open table a pending edit is posted, the view is
// rebuilt and the cursor goes to its first row.
void Table::setFiltered(bool on) {
    m->filtered = on;
    if (!active()) {
        return;
    }
    checkBrowse(*this);
    m->applyFilter();
    m->placeCursor(std::nullopt, 0);
    m->notify(TableChange::Reset);
}

bool Table::filtered() const {
    return m->filtered;
}

// Only a Browse buffer is reloaded, so calculated fields update at once; Edit and Insert buffers
// are left alone so pending input survives.
void Table::setOnCalcFields(std::function<void(Record&)> callback) {
    m->calc = std::move(callback);
    if (m->state == TableState::Browse) {
        m->loadBuffer();
    }
}

// Takes a view position independent of the cursor, runs calc on a copy and leaves the buffer
// untouched. A closed table has an empty view, so every position throws.
Record Table::rowAt(int recNo) const {
    if (recNo < 0 || static_cast<std::size_t>(recNo) >= m->viewSize()) {
        throw DatasetError("Row " + std::to_string(recNo) + " is outside " + m->where());
    }
    return m->recordOf(m->rows[m->rowIndex(recNo)]);
}

// From here until commit or rollback, notify only records that something changed.
void Table::startTransaction() {
    m->requireActive();
    if (m->inTransaction) {
        throw DatasetError("A transaction is already active on " + m->where());
    }
    m->exec("BEGIN");
    m->inTransaction = true;
    m->changedInTransaction = false;
}

void Table::commit() {
    if (!m->inTransaction) {
        return;
    }
    // The error text is captured before rollback(), which reads the file again and tells listeners
    // Reset before the exception is thrown.
    if (sqlite3_exec(m->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string text = sqlite3_errmsg(m->db);
        rollback();
        throw DatasetError("Cannot commit " + m->where() + ": " + text);
    }
    // Cleared before notifying, since notify would otherwise only set the flag.
    m->inTransaction = false;
    if (m->changedInTransaction) {
        m->notify(TableChange::Reset);
    }
}

void Table::rollback() {
    if (!m->inTransaction) {
        return;
    }
    // Any pending edit is dropped first, and the ROLLBACK result is not checked.
    cancel();
    sqlite3_exec(m->db, "ROLLBACK", nullptr, nullptr, nullptr);
    m->inTransaction = false;
    // The cache followed the rolled-back posts: read the file again.
    const auto rowid = m->currentRowid();
    m->readRows();
    m->applyFilter();
    m->placeCursor(rowid, m->cursor);
    m->notify(TableChange::Reset);
}

bool Table::inTransaction() const {
    return m->inTransaction;
}

int Table::addListener(Listener listener) {
    // Ids start at 1 and only increase, so none is ever reused.
    const int id = m->nextListener++;
    m->listeners.emplace(id, Impl::ListenerEntry{std::move(listener)});
    return id;
}

void Table::removeListener(int id) {
    const auto it = m->listeners.find(id);
    if (it == m->listeners.end()) {
        return;
    }
    // During notify the entry is only marked; unknown ids are ignored.
    if (m->notifying > 0) {
        it->second.removed = true;
    } else {
        m->listeners.erase(it);
    }
}

TransactionGuard::~TransactionGuard() {
    // Commits unless commit() was already called; with no open transaction, Table::commit does
    // nothing.
    if (!m_done) {
        try {
            m_table.commit();
        } catch (...) {
            // Destructors must not throw; a failed commit was rolled back by commit().
        }
    }
}

void TransactionGuard::commit() {
    // Set before committing, so a throwing commit is not tried again by the destructor.
    m_done = true;
    m_table.commit();
}

} // namespace platform::dataset
