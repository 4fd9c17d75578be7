#pragma once

#include "platform/vcl/Errors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The table engine of the georeferencing program: one table in a SQLite file of the working folder,
// walked with a cursor. The file is held exclusively while the table is open; rows come in the order
// they were added (rowid).
namespace platform::dataset {

// Opening, field and cursor failures. The text names the file or the field.
class DatasetError : public platform::vcl::Exception {
public:
    using Exception::Exception;
};

enum class FieldType {
    SmallInt, // 16-bit signed
    Integer,  // 32-bit signed
    Float,    // double
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Integer;
    // Not stored: filled by the table's calculation callback whenever a row is read.
    bool calculated = false;
};

// One row buffer: stored and calculated values in the order of the field list. An empty (NULL)
// value reads as 0 and as "".
class Record {
public:
    using Value = std::variant<std::monostate, std::int64_t, double>;

    Record() = default;
    explicit Record(std::shared_ptr<const std::vector<FieldDef>> fields);

    const std::vector<FieldDef>& fields() const { return *m_fields; }
    // Case-insensitive, as field names are in the file; throws DatasetError "Field 'X' not found".
    int fieldIndex(std::string_view name) const;

    bool isNull(std::string_view field) const;
    // Float fields truncate toward zero; a value beyond 32 bits throws DatasetError.
    std::int32_t asInteger(std::string_view field) const;
    double asFloat(std::string_view field) const;
    // Grid text: integers in decimal, floats in the general 15-digit form with the system's
    // decimal separator, "" for an empty value.
    std::string asText(std::string_view field) const;

    // SmallInt fields refuse values beyond 16 bits; integer fields refuse setFloat.
    void setInteger(std::string_view field, std::int32_t value);
    void setFloat(std::string_view field, double value);
    // "" (or blanks) empties the field; otherwise StrToInt / StrToFloat with their error texts.
    void setText(std::string_view field, std::string_view text);
    void clear(std::string_view field);

    const Value& value(int index) const { return m_values.at(static_cast<std::size_t>(index)); }
    void setValue(int index, Value value);

private:
    std::shared_ptr<const std::vector<FieldDef>> m_fields;
    std::vector<Value> m_values;
};

enum class TableState { Inactive, Browse, Edit, Insert };

enum class Compare { Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater };

// One filter condition: field <op> value. The conditions of a filter all must hold. Values are
// bound as SQL parameters, so no text of them ever reaches the SQL.
struct Condition {
    std::string field;
    Compare op = Compare::Equal;
    double value = 0.0;
};

// What a listener (a grid's data source) is told.
enum class TableChange {
    Reset,  // rows came or went, or the table was opened, closed, filtered or refreshed
    Row,    // the values of the current row changed (edit, post, cancel)
    Cursor, // the cursor moved to another row
};

class Table {
public:
    // `file` is looked up as given (relative paths against the current working folder at open);
    // `tableName` is the SQL table inside it. Calculated fields may sit anywhere in `fields`.
    Table(std::filesystem::path file, std::string tableName, std::vector<FieldDef> fields);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens the file for exclusive use. Throws DatasetError when the file is missing, is not a
    // regular file (nor is its journal, if there is one), is not a table file, lacks one of the
    // stored fields or is held by another program.
    void open();
    // Discards a pending append or edit, releases the file.
    void close();
    bool active() const;
    TableState state() const;
    const std::filesystem::path& file() const;
    const std::vector<FieldDef>& fields() const;

    // Cursor over the rows of the current view (all rows, or the filtered ones). Moving while a
    // row is being appended or edited posts it first.
    void first();
    void last();  // the last row, with eof false while there are rows
    void next();  // past the last row sets eof
    void prior(); // before the first row sets bof
    void moveTo(int recNo);
    bool eof() const;
    bool bof() const;
    int recNo() const; // 0-based position of the current row, -1 when there is none
    int recordCount() const;
    bool isEmpty() const;

    // The current row's buffer, with its calculated fields.
    const Record& record() const;
    bool isNull(std::string_view field) const { return record().isNull(field); }
    std::int32_t asInteger(std::string_view field) const { return record().asInteger(field); }
    double asFloat(std::string_view field) const { return record().asFloat(field); }
    std::string asText(std::string_view field) const { return record().asText(field); }

    // Stored fields may be set only while appending or editing; calculated fields at any time.
    void setInteger(std::string_view field, std::int32_t value);
    void setFloat(std::string_view field, double value);
    void setText(std::string_view field, std::string_view text);
    void clear(std::string_view field);

    void append(); // a new empty row at the end; Insert state
    void edit();   // Edit state on the current row
    void post();   // writes the pending row; on failure the state stays for cancel()
    void cancel();
    void deleteRecord(); // removes the current row; the cursor goes to the next row (or the new last)
    void emptyTable();   // removes every row of the table, filtered or not
    void refresh();      // re-reads the rows, keeping the cursor on the same row where it still exists

    // Exact match on a field's value over the current view; moves to the first match.
    bool locate(std::string_view field, double value);

    void setFilter(std::vector<Condition> conditions);
    void setFiltered(bool on);
    bool filtered() const;

    // Fills the calculated fields of a row buffer from its stored fields; called whenever a row
    // is read (moves, refresh, rowAt).
    void setOnCalcFields(std::function<void(Record&)> callback);

    // A row of the current view with its calculated fields, without moving the cursor.
    Record rowAt(int recNo) const;

    // Groups many posts into one SQLite transaction (imports, refreshes). Listeners hear one
    // Reset at commit or rollback instead of a change per row. Not nested.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    using Listener = std::function<void(TableChange)>;
    int addListener(Listener listener);
    void removeListener(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Commits on scope exit unless rolled back; an import keeps what it copied when a later step fails.
class TransactionGuard {
public:
    explicit TransactionGuard(Table& table) : m_table(table) { m_table.startTransaction(); }
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    void commit();

private:
    Table& m_table;
    bool m_done = false;
};

} // namespace platform::dataset
