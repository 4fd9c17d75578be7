/*
 * Exercises Table against real SQLite files in a temporary folder. Each fixture test first creates
 * the pts table with raw SQL in SetUp. It then drives a Table over that table through appends,
 * posts, cursor moves, filters, transactions and listeners, and checks what reopening the file
 * shows. The parameterized OpenFailure suite puts a broken file, a folder, a link or a FIFO where
 * the table belongs, and checks that open refuses it with the file's name and never blocks. The
 * last test forks a second process to show that the file is held exclusively while it is open.
 */
#include "platform/dataset/Table.h"

#include "platform/vcl/Convert.h"
#include "testing/FifoWatchdog.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::dataset;
using testing::HasSubstr;

namespace {

// Runs SQL through the plain SQLite API, outside Table, so a test can build files that Table would
// refuse. The error text is copied before sqlite3_free releases it. Because this is an ASSERT
// inside a void helper, a failure returns only from this function, not from the calling test.
void runSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Has no Twice column: the calculated field exists only in the field list.
const char* kPointsSql = "CREATE TABLE pts (ID SMALLINT, X INTEGER, Lon DOUBLE)";

// Twice sits between stored fields and is marked calculated, so the field list and the SQL columns
// differ in count and order.
std::vector<FieldDef> pointFields() {
    return {{"ID", FieldType::SmallInt},
            {"X", FieldType::Integer},
            {"Twice", FieldType::Integer, true},
            {"Lon", FieldType::Float}};
}

class TableTest : public testing::Test {
protected:
    void SetUp() override { runSql(file, kPointsSql); }

    // Appends and posts one row; each post is its own write unless a transaction is open.
    void add(Table& t, int id, int x, double lon) {
        t.append();
        t.setInteger("ID", id);
        t.setInteger("X", x);
        t.setFloat("Lon", lon);
        t.post();
    }

    // Walks the whole current view, which leaves eof set when it ends.
    std::vector<int> ids(Table& t) {
        std::vector<int> out;
        for (t.first(); !t.eof(); t.next()) {
            out.push_back(t.asInteger("ID"));
        }
        return out;
    }

    testing_support::TempDir dir;
    std::filesystem::path file = dir / "pts.db";
};

TEST_F(TableTest, RowsComeInTheOrderTheyWereAddedAndSurviveReopening) {
    {
        Table t(file, "pts", pointFields());
        t.open();
        EXPECT_TRUE(t.isEmpty());
        t.first();
        EXPECT_TRUE(t.eof());
        // The IDs go in out of order, so reading them back in the same order proves rowid order
        // rather than a sort on ID.
        for (int id : {5, 1, 3, 2}) {
            add(t, id, id * 10, 37.5 + id);
        }
        EXPECT_EQ(ids(t), (std::vector<int>{5, 1, 3, 2}));
        ASSERT_TRUE(t.locate("ID", 3));
        // locate left the cursor on ID 3, the third of the four rows, so the delete removes
        // exactly that row.
        t.deleteRecord();
        EXPECT_EQ(t.asInteger("ID"), 2) << "the cursor goes to the row after the deleted one";
        add(t, 7, 70, 1.0);
        EXPECT_EQ(ids(t), (std::vector<int>{5, 1, 2, 7}));
        t.close();
    }
    Table t(file, "pts", pointFields());
    t.open();
    EXPECT_EQ(ids(t), (std::vector<int>{5, 1, 2, 7}));
    EXPECT_EQ(t.recordCount(), 4);
    t.last();
    EXPECT_EQ(t.asInteger("X"), 70);
    t.next();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.asInteger("ID"), 7) << "past the end the last row stays current";
    t.first();
    t.prior();
    EXPECT_TRUE(t.bof());
    // After first() and then prior(), the first row stays current, so Lon is that of ID 5: 37.5 +
    // 5 = 42.5.
    EXPECT_DOUBLE_EQ(t.asFloat("Lon"), 42.5);
}

TEST_F(TableTest, EditPostCancelAndEmptyValues) {
    Table t(file, "pts", pointFields());
    t.open();
    add(t, 1, 10, 1.5);
    EXPECT_THROW(t.setInteger("X", 3), DatasetError) << "browse state refuses writes";

    // cancel puts back the stored 10 over the edited 11.
    t.edit();
    t.setInteger("X", 11);
    t.cancel();
    EXPECT_EQ(t.asInteger("X"), 10);

    t.edit();
    // clear writes NULL, which the checks below read back as 0 and as empty text.
    t.clear("X");
    t.post();
    EXPECT_TRUE(t.isNull("X"));
    EXPECT_EQ(t.asInteger("X"), 0) << "an empty field reads as 0";
    EXPECT_EQ(t.asText("X"), "");

    // Cancelling an append adds nothing, so the count stays 1 and the one stored row is current
    // again.
    t.append();
    t.setInteger("ID", 2);
    t.cancel();
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.asInteger("ID"), 1);

    // A move posts a pending row, as the grid and navigator expect.
    t.append();
    t.setInteger("ID", 3);
    t.first();
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.state(), TableState::Browse);
}

TEST_F(TableTest, ValuesOutsideTheirFieldTypeAreRefused) {
    Table t(file, "pts", pointFields());
    t.open();
    t.append();
    // 32768 is one past the 16-bit maximum; -32768 on the next line is the lowest value SmallInt
    // accepts.
    EXPECT_THAT([&] { t.setInteger("ID", 32768); },
                testing::ThrowsMessage<DatasetError>(HasSubstr("-32768 to 32767")));
    t.setInteger("ID", -32768);
    EXPECT_THROW(t.setFloat("X", 1.5), DatasetError);
    EXPECT_THROW(t.setInteger("Nope", 1), DatasetError);
    // The separator applies to float text in both setText and asText. The integer field still
    // refuses a comma, through StrToInt's ConvertError rather than DatasetError.
    platform::vcl::setDecimalSeparator(',');
    t.setText("Lon", "37,25");
    EXPECT_THROW(t.setText("X", "12,5"), platform::vcl::ConvertError);
    t.post();
    EXPECT_EQ(t.asText("Lon"), "37,25");
    // Restores the '.' that the other tests expect.
    platform::vcl::setDecimalSeparator('.');
}

TEST_F(TableTest, CalculatedFieldsAreFilledOnEveryReadAndNeverStored) {
    Table t(file, "pts", pointFields());
    int calls = 0;
    // Counts its calls to show the callback runs on each read, not once per row.
    t.setOnCalcFields([&](Record& r) {
        ++calls;
        r.setInteger("Twice", r.asInteger("X") * 2);
    });
    t.open();
    add(t, 1, 10, 0.0);
    add(t, 2, 21, 0.0);
    t.first();
    // X 10 gives 20, X 21 gives 42, and after X is edited to 50 the post re-reads the row, giving
    // 100.
    EXPECT_EQ(t.asInteger("Twice"), 20);
    t.next();
    EXPECT_EQ(t.asInteger("Twice"), 42);
    EXPECT_EQ(t.rowAt(0).asInteger("Twice"), 20);
    EXPECT_EQ(t.recNo(), 1) << "rowAt does not move the cursor";
    t.edit();
    t.setInteger("X", 50);
    t.post();
    EXPECT_EQ(t.asInteger("Twice"), 100);
    EXPECT_GT(calls, 4);
    // Storing the filter is not checked. The refusal comes only when the filter is switched on,
    // because Twice has no column that SQL could compare.
    t.setFilter({{"Twice", Compare::Greater, 1}});
    EXPECT_THROW(t.setFiltered(true), DatasetError) << "calculated fields are not in the file";
}

TEST_F(TableTest, FiltersBindNumbersWhateverTheDecimalSeparator) {
    Table t(file, "pts", pointFields());
    t.open();
    // X holds 1000, 1003, 1004 and 996. Exclusive bounds 996 and 1004 therefore keep only IDs 1
    // and 2. The Lon values lie close together to show that bounds on doubles compare the exact
    // values.
    add(t, 1, 1000, 37.001);
    add(t, 2, 1003, 37.0015);
    add(t, 3, 1004, 37.002);
    add(t, 4, 996, 36.9);
    // With ',' as the separator, SQL built from text would misread 37.0015; bound parameters make
    // the separator irrelevant.
    platform::vcl::setDecimalSeparator(',');
    t.setFilter({{"X", Compare::Greater, 996}, {"X", Compare::Less, 1004}});
    t.setFiltered(true);
    EXPECT_EQ(ids(t), (std::vector<int>{1, 2})) << "strict bounds";
    EXPECT_EQ(t.recordCount(), 2);
    t.last();
    EXPECT_EQ(t.asInteger("ID"), 2);

    // Replacing the filter while filtering is on applies the new filter at once, with no second
    // setFiltered call.
    t.setFilter({{"Lon", Compare::GreaterEqual, 37.0015}, {"Lon", Compare::LessEqual, 37.002}});
    EXPECT_EQ(ids(t), (std::vector<int>{2, 3})) << "inclusive bounds on doubles";
    EXPECT_FALSE(t.locate("ID", 1)) << "locate searches the filtered rows";

    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_EQ(t.asInteger("ID"), 1) << "switching the filter moves to the first row";
    platform::vcl::setDecimalSeparator('.');
}

TEST_F(TableTest, LocateFindsTheFirstExactMatch) {
    Table t(file, "pts", pointFields());
    t.open();
    for (int id : {1, 2, 4}) {
        add(t, id, 0, 0.0);
    }
    // The smallest free number, the way a new tie point finds its ID.
    int n = 1;
    while (t.locate("ID", n)) {
        ++n;
    }
    EXPECT_EQ(n, 3);
    // ID 4 is the third row added, so its 0-based recNo is 2.
    EXPECT_TRUE(t.locate("ID", 4));
    EXPECT_EQ(t.recNo(), 2);
}

TEST_F(TableTest, EmptyTableRemovesEveryRowEvenWhenFiltered) {
    Table t(file, "pts", pointFields());
    t.open();
    add(t, 1, 1, 0.0);
    add(t, 2, 2, 0.0);
    // The filter shows only ID 1, yet both rows go; closing and reopening shows the deletion
    // reached the file.
    t.setFilter({{"X", Compare::Equal, 1}});
    t.setFiltered(true);
    t.emptyTable();
    t.setFiltered(false);
    EXPECT_TRUE(t.isEmpty());
    t.close();
    t.open();
    EXPECT_TRUE(t.isEmpty());
}

TEST_F(TableTest, TransactionsCommitOnceAndRollBackTheCacheToo) {
    Table t(file, "pts", pointFields());
    t.open();
    std::vector<TableChange> heard;
    t.addListener([&](TableChange c) { heard.push_back(c); });
    {
        // The guard commits at the end of the block, so 100 posts produce one Reset instead of a
        // notice per row.
        TransactionGuard tx(t);
        for (int i = 0; i < 100; ++i) {
            add(t, i, i, 0.0);
        }
    }
    EXPECT_EQ(heard, (std::vector<TableChange>{TableChange::Reset}));
    EXPECT_EQ(t.recordCount(), 100);

    t.startTransaction();
    add(t, 500, 0, 0.0);
    // The count is checked both before and after refresh. The first check shows the rows held in
    // memory were rolled back, the second that the file holds no row 500 either.
    t.rollback();
    EXPECT_EQ(t.recordCount(), 100);
    t.refresh();
    EXPECT_EQ(t.recordCount(), 100);
    EXPECT_FALSE(t.locate("ID", 500));
}

TEST_F(TableTest, ListenerMayLeaveWhileTheListenersAreTold) {
    Table t(file, "pts", pointFields());
    t.open();
    int first = 0;
    int second = 0;
    int firstId = 0;
    // The first listener removes itself and the second one on its first call.
    int secondId = 0;
    // firstId is captured by reference, so it holds this listener's own id by the time the first
    // notification arrives.
    firstId = t.addListener([&](TableChange) {
        ++first;
        t.removeListener(firstId);
        t.removeListener(secondId);
    });
    secondId = t.addListener([&](TableChange) { ++second; });
    // The first change calls the first listener, which removes both listeners. The second counter
    // staying 0 shows that a listener removed during a round of notifications is not called later
    // in that round.
    add(t, 1, 1, 0.0);
    add(t, 2, 2, 0.0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

// What stands in the table's place when neither sql nor bytes make a file there, or beside it as
// the file SQLite keeps its journal in.
enum class Place { Nothing, Fifo, Folder, LinkToDevice, FifoJournal };

// message must appear in the error text along with "pts.db"; bytes become the file's whole
// contents.
struct OpenCase {
    const char* name;
    const char* sql; // nullptr: no file at all
    const char* bytes;
    const char* message;
    Place place = Place::Nothing;
};

// MissingField uses lowercase "id" to show that names match case-insensitively, so only X is
// reported. TextValue declares untyped columns, so SQLite stores the text 'abc' in X.
const OpenCase kOpenCases[] = {
    {"MissingFile", nullptr, nullptr, "the file does not exist"},
    {"Fifo", nullptr, nullptr, "pts.db: not a regular file", Place::Fifo},
    {"Folder", nullptr, nullptr, "pts.db: not a regular file", Place::Folder},
    {"LinkToDevice", nullptr, nullptr, "pts.db: not a regular file", Place::LinkToDevice},
    {"FifoJournal", kPointsSql, nullptr, "pts.db-journal is not a regular file", Place::FifoJournal},
    {"NotADatabase", nullptr, "this is not a table file, just some text long enough for a header", "pts.db"},
    {"NoTable", "CREATE TABLE other (ID SMALLINT)", nullptr, "holds no table \"pts\""},
    {"MissingField", "CREATE TABLE pts (id SMALLINT, Lon DOUBLE)", nullptr, "field 'X' not found"},
    {"TextValue", "CREATE TABLE pts (ID, X, Lon); INSERT INTO pts VALUES (1, 'abc', 2)", nullptr,
     "holds a value that is not a number"},
};

class OpenFailure : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailure, NamesTheFile) {
    const OpenCase& c = GetParam();
    testing_support::TempDir dir;
    const auto file = dir / "pts.db";
    if (c.sql) {
        runSql(file, c.sql);
    }
    if (c.bytes) {
        testing_support::writeFile(file, c.bytes);
    }
    std::vector<std::filesystem::path> fifos;
    switch (c.place) {
    case Place::Nothing:
        break;
    case Place::Fifo:
    case Place::FifoJournal:
        // The FIFO either replaces the table file itself or sits beside a valid table file under
        // the journal's name.
        fifos.push_back(c.place == Place::Fifo ? file : dir / "pts.db-journal");
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
        break;
    case Place::Folder:
        std::filesystem::create_directory(file);
        break;
    case Place::LinkToDevice:
        std::filesystem::create_symlink("/dev/null", file);
        break;
    }
    Table t(file, "pts", pointFields());
    // The watchdog gets the FIFOs made here; stop() returning true means open waited on one of
    // them.
    testing_support::FifoWatchdog watchdog(fifos);
    try {
        t.open();
        ADD_FAILURE() << "opened";
    } catch (const DatasetError& e) {
        EXPECT_THAT(e.what(), HasSubstr("pts.db"));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_FALSE(watchdog.stop()) << "the opening waited on a FIFO";
    EXPECT_FALSE(t.active());
    // Only the MissingFile case has nothing on disk, so only that case can detect open creating
    // the file.
    EXPECT_FALSE(std::filesystem::exists(file) && !c.sql && !c.bytes && c.place == Place::Nothing)
        << "a missing file is never created";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFailure, testing::ValuesIn(kOpenCases), testing_support::RowName());

// Result of opening `file` in a child process: 0 opened, 1 refused as busy, 2 other failure.
int openInChild(const std::filesystem::path& file) {
    // The open runs in a separate process, as another program's would. Table t is destroyed at the
    // end of the try block, which releases the file before _exit. _exit skips the atexit handlers
    // and stdio flushing copied from the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 2;
        try {
            Table t(file, "pts", pointFields());
            t.open();
            code = 0;
        } catch (const DatasetError& e) {
            code = std::string(e.what()).find("in use by another program") != std::string::npos ? 1 : 2;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 when the child did not exit normally, for instance on a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TableTest, ASecondProgramCannotOpenTheFileWhileItIsOpen) {
    Table t(file, "pts", pointFields());
    t.open();
    EXPECT_EQ(openInChild(file), 1);
    // Neither can a plain reader look at it.
    sqlite3* db = nullptr;
    // Opening read-only succeeds; only the first query meets the lock and returns SQLITE_BUSY.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM pts", nullptr, nullptr, nullptr), SQLITE_BUSY);
    sqlite3_close(db);
    t.close();
    // After close the same child open succeeds, so the earlier 1 came from the lock and not from
    // the file.
    EXPECT_EQ(openInChild(file), 0);
}

} // namespace
