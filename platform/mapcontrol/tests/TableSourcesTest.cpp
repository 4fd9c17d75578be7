/*
 * Tests that loading a GeoSet opens only local MapInfo tables whose companion files are regular
 * files, and that GDAL makes no network request afterwards. LocalListener gives each test a
 * loopback port, and any connection to it counts as a fetch the load was not meant to make. FIFOs
 * are planted next to tables, and FifoWatchdog reports whether the load got stuck on one. Each
 * parameterised case writes its files into a fresh TempDir, calls MapCore::GeoSet, and then checks
 * the thrown MapError text, the layer count and the listener's count.
 */
#include "platform/mapcontrol/MapCore.h"
#include "testing/FifoWatchdog.h"
#include "testing/GeoSetBuilder.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cpl_http.h>
#include <cpl_vsi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform::mapcontrol;
using namespace testing_support;

namespace {

// A TCP listener on 127.0.0.1 that counts the connections made to it, closing each at once so
// that a client never waits; it stops with the object.
class LocalListener {
public:
    // Port 0, left by the zeroed address, lets the system choose a free port; getsockname then
    // reads back which one it chose.
    LocalListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // The constructor throws before the thread starts, so a failed listener never leaves a
            // thread to join.
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        // The thread captures this, which is why copying is deleted below: a copy would share the
        // same thread and socket.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd wait{m_socket, POLLIN, 0};
                // The 20 ms poll timeout bounds how long the destructor waits for the loop to see
                // m_stop.
                if (::poll(&wait, 1, 20) == 1) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        // Each accepted connection is counted and closed immediately, so a client
                        // that did connect gets no data back instead of hanging.
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~LocalListener() {
        // The order matters. Stopping and joining before closing keeps the thread from polling a
        // closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    // The count is atomic because the accepting thread writes it while the test thread reads it.
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

struct RefusedCase {
    const char* name;
    const char* file;    // as the GeoSet names it
    // Only the first "@" is replaced, and each entry in kRefused has at most one.
    const char* content; // "@" stands for the listener's port
};

// A VRT names other sources, whether remote, a system file, or disguised behind a .tab name.
// GeoJSON and CSV are formats other than MapInfo or GeoPackage. Each of them must be refused
// before GDAL reads anything.
const RefusedCase kRefused[] = {
    {"VrtOfRemoteGeoJson", "x.vrt",
     "<OGRVRTDataSource><OGRVRTLayer name=\"x\"><SrcDataSource>/vsicurl/http://127.0.0.1:@/x.geojson"
     "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>\n"},
    {"VrtOfSystemFileAsCsv", "x.vrt",
     "<OGRVRTDataSource><OGRVRTLayer name=\"passwd\"><SrcDataSource>CSV:/etc/passwd</SrcDataSource>"
     "</OGRVRTLayer></OGRVRTDataSource>\n"},
    {"VrtNamedAsTab", "x.tab",
     "<OGRVRTDataSource><OGRVRTLayer name=\"x\"><SrcDataSource>/vsicurl/http://127.0.0.1:@/x.geojson"
     "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>\n"},
    {"GeoJson", "x.geojson",
     "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
     "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}]}\n"},
    {"Csv", "x.csv", "name,x,y\na,1,2\n"},
};

class RefusedTable : public ::testing::TestWithParam<RefusedCase> {};

// Only MapInfo tables and GeoPackages are opened; nothing a table names is fetched.
TEST_P(RefusedTable, IsNotOpenedAndNothingIsFetched) {
    LocalListener listener;
    TempDir dir;
    std::string content = GetParam().content;
    if (const auto at = content.find('@'); at != std::string::npos) {
        content.replace(at, 1, std::to_string(listener.port()));
    }
    writeFile(dir / GetParam().file, content);
    // A minimal GeoSet with a single metadata key naming the table file. The lines are
    // CRLF-terminated.
    writeFile(dir / "map.gst", "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"" +
                                   std::string(GetParam().file) + "\"\r\nend_metadata\r\n");
    MapCore map;
    try {
        map.GeoSet((dir / "map.gst").string());
        // FAIL returns from the test at once. This is acceptable here because no later check
        // depends on the load having finished.
        FAIL() << "loaded";
    } catch (const MapError& error) {
        const std::string message = error.what();
        // The error must name the full path of the refused table.
        EXPECT_NE(message.find("cannot open table " + (dir / GetParam().file).string()), std::string::npos)
            << message;
    }
    EXPECT_EQ(map.get_Layers().LayerCount(), 0);
    // Zero connections shows that the remote source was never contacted, not even to be rejected.
    EXPECT_EQ(listener.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTable, ::testing::ValuesIn(kRefused), testing_support::RowName());

// The actions a case can take on a file in the table's folder. MoveAway swaps a regular file for a
// symlink to its moved copy.
enum class PlantKind { None, Remove, Fifo, Folder, Link, MoveAway };

// What a case puts in the table's folder after the table "states.tab" (with states.map, .id and
// .dat) is written there.
struct Plant {
    PlantKind kind = PlantKind::None;
    const char* name = nullptr;
    const char* target = nullptr; // Link: what the link names
};

struct CompanionCase {
    const char* name;
    // Unused slots stay None, whose name is null and which does nothing.
    Plant plants[2];
    const char* refused; // the file the message names as not regular; nullptr: the map loads
};

// The refused cases show that the companion check ignores case and covers any extension of the
// stem "states". FIFOs of another stem, a symlink to a regular file, and a folder of the same stem
// do not stop the load.
const CompanionCase kCompanions[] = {
    {"FifoMap", {{PlantKind::Fifo, "states.map"}}, "states.map"},
    {"FifoMapInUpperCase",
     {{PlantKind::Remove, "states.map"}, {PlantKind::Fifo, "STATES.MAP"}},
     "STATES.MAP"},
    {"FifoOfAnotherExtension", {{PlantKind::Fifo, "States.Ind"}}, "States.Ind"},
    {"LinkToDevice", {{PlantKind::Link, "states.id", "/dev/zero"}}, "states.id"},
    {"FifoTable", {{PlantKind::Fifo, "states.tab"}}, "states.tab"},
    {"FolderAsTable", {{PlantKind::Folder, "states.tab"}}, "states.tab"},
    {"FifoOfAnotherStem", {{PlantKind::Fifo, "other.map"}, {PlantKind::Fifo, "statesx.map"}}, nullptr},
    {"LinkToRegularCompanion", {{PlantKind::MoveAway, "states.map"}}, nullptr},
    {"FolderOfTheSameStem", {{PlantKind::Folder, "states.old"}}, nullptr},
};

class TableCompanion : public ::testing::TestWithParam<CompanionCase> {};

// GDAL opens the files beside a table itself; a FIFO or a device among them would hold the window
// thread for ever, so the table is refused before GDAL sees it.
TEST_P(TableCompanion, OnlyRegularFilesBesideTheTableAreOpened) {
    TempDir dir;
    const auto folder = dir / "map";
    FixtureGeoSet g;
    FixtureTable table = fixtureTable("states.tab", "", {{"n", FieldKind::Integer}});
    table.features = {{"POINT (1 2)", "", {std::int64_t{1}}}};
    g.tables = {table};
    const auto gst = writeGeoSet(folder, "map.gst", g);

    // These are the FIFOs handed to the watchdog, which treats any wait on them as a failure.
    std::vector<std::filesystem::path> fifos;
    for (const Plant& plant : GetParam().plants) {
        // A null name occurs only for None, which uses no path.
        const auto path = folder / (plant.name != nullptr ? plant.name : "");
        switch (plant.kind) {
        case PlantKind::None:
            break;
        case PlantKind::Remove:
            std::filesystem::remove(path);
            break;
        case PlantKind::Fifo:
            // The fixture already wrote a regular file under some of these names, and mkfifo fails
            // if the name exists.
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
            fifos.push_back(path);
            break;
        case PlantKind::Folder:
            std::filesystem::remove(path);
            std::filesystem::create_directory(path);
            break;
        case PlantKind::Link:
            std::filesystem::remove(path);
            std::filesystem::create_symlink(plant.target, path);
            break;
        case PlantKind::MoveAway:
            std::filesystem::create_directory(dir / "elsewhere");
            // After this, states.map is a symlink to a regular file outside the folder. The case
            // expects the load to succeed.
            std::filesystem::rename(path, dir / "elsewhere" / plant.name);
            std::filesystem::create_symlink(dir / "elsewhere" / plant.name, path);
            break;
        }
    }

    MapCore map;
    std::string message;
    FifoWatchdog watchdog(fifos);
    try {
        map.GeoSet(gst.string());
    } catch (const MapError& error) {
        message = error.what();
    }
    // A true result from stop() means the load blocked on a FIFO. The message is printed to help
    // explain why.
    EXPECT_FALSE(watchdog.stop()) << "the load waited on a FIFO; " << message;
    if (GetParam().refused == nullptr) {
        EXPECT_EQ(message, "");
        ASSERT_EQ(map.get_Layers().LayerCount(), 1);
        // Layers and features are numbered from 1. Y is 2, taken from the point POINT (1 2) that
        // the fixture wrote.
        EXPECT_EQ(map.get_Layers().LayerItem(1).LayerFeatures().CollectionItem(1).FeatureCenterY(), 2);
    } else {
        // The message must name the exact planted file, with its own case, followed by "is not a
        // regular file".
        EXPECT_NE(message.find((folder / GetParam().refused).string() + " is not a regular file"),
                  std::string::npos)
            << message;
        EXPECT_EQ(map.get_Layers().LayerCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TableCompanion, ::testing::ValuesIn(kCompanions), testing_support::RowName());

// GDAL opens more than the files of a table's own stem: a view opens the tables it joins. Whatever
// it opens, a FIFO never holds the load.
TEST(TableView, WhoseJoinedTableHasAFifoBesideItEndsAtOnce) {
    TempDir dir;
    for (const char* file : {"states.tab", "cities.tab"}) {
        FixtureTable table = fixtureTable(file, "", {{"n", FieldKind::Integer}});
        table.features = {{"POINT (1 2)", "", {std::int64_t{1}}}};
        writeMapInfoTable(dir.path(), table);
    }
    // The view joins states and cities on n. Only the .tab text is written here; the data files
    // come from writeMapInfoTable above.
    writeFile(dir / "view.tab", "!Table\n!Version 100\n!charset Neutral\n\nOpen Table \"states\" Hide\n"
                                "Open Table \"cities\" Hide\n\nCreate View view As\nSelect n\n"
                                "From states, cities\nWhere states.n = cities.n\n");
    writeFile(dir / "map.gst",
              "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"view.tab\"\r\nend_metadata\r\n");
    // The regular cities.map written above has to be removed before mkfifo can take its name.
    std::filesystem::remove(dir / "cities.map");
    ASSERT_EQ(::mkfifo((dir / "cities.map").c_str(), 0600), 0);

    MapCore map;
    FifoWatchdog watchdog({dir / "cities.map"});
    try {
        map.GeoSet((dir / "map.gst").string());
        // ADD_FAILURE, unlike FAIL, lets the test continue, so the watchdog is still stopped and
        // checked.
        ADD_FAILURE() << "loaded";
    } catch (const MapError& error) {
        // The expected error joins the view's path with the reason about the joined table's FIFO.
        EXPECT_NE(std::string(error.what())
                      .find("cannot open table " + (dir / "view.tab").string() + ": " +
                            (dir / "cities.map").string() + " is not a regular file"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(watchdog.stop()) << "the load waited on a FIFO";
}

// Once the control has loaded a map, GDAL reaches no address in this process, whoever asks.
TEST(GdalNetwork, IsSwitchedOffForTheProcess) {
    LocalListener listener;
    TempDir dir;
    FixtureGeoSet g;
    FixtureTable table = fixtureTable("a.tab", "", {{"n", FieldKind::Integer}});
    table.features = {{"POINT (1 2)", "", {std::int64_t{1}}}};
    g.tables = {table};
    MapCore map;
    // The load has to happen first. The network switch is expected to apply only after a map has
    // loaded.
    map.GeoSet(writeGeoSet(dir.path(), "map.gst", g).string());

    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.geojson";
    // These are three spellings of GDAL's curl file system. Each must fail on stat and on open,
    // and none may connect.
    for (const std::string prefix : {"/vsicurl/", "/vsicurl_streaming/", "/vsicurl?url="}) {
        VSIStatBufL stat;
        EXPECT_NE(VSIStatL((prefix + url).c_str(), &stat), 0) << prefix;
        EXPECT_EQ(listener.connections(), 0) << prefix;
        VSILFILE* file = VSIFOpenL((prefix + url).c_str(), "rb");
        EXPECT_EQ(file, nullptr) << prefix;
        if (file != nullptr) {
            VSIFCloseL(file);
        }
        EXPECT_EQ(listener.connections(), 0) << prefix;
    }
    // A direct HTTP fetch returns a result whose status is nonzero, and it makes no connection
    // either.
    CPLHTTPResult* fetched = CPLHTTPFetch(url.c_str(), nullptr);
    ASSERT_NE(fetched, nullptr);
    EXPECT_NE(fetched->nStatus, 0);
    CPLHTTPDestroyResult(fetched);
    EXPECT_EQ(listener.connections(), 0);
}

} // namespace
