#include "platform/mapcontrol/MapCore.h"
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
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace platform::mapcontrol;
using namespace testing_support;

namespace {

// A TCP listener on 127.0.0.1 that counts the connections made to it, closing each at once so
// that a client never waits; it stops with the object.
class LocalListener {
public:
    LocalListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd wait{m_socket, POLLIN, 0};
                if (::poll(&wait, 1, 20) == 1) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~LocalListener() {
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
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

struct RefusedCase {
    const char* name;
    const char* file;    // as the GeoSet names it
    const char* content; // "@" stands for the listener's port
};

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
    writeFile(dir / "map.gst", "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"" +
                                   std::string(GetParam().file) + "\"\r\nend_metadata\r\n");
    MapCore map;
    try {
        map.GeoSet((dir / "map.gst").string());
        FAIL() << "loaded";
    } catch (const MapError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("cannot open table " + (dir / GetParam().file).string()), std::string::npos)
            << message;
    }
    EXPECT_EQ(map.get_Layers().LayerCount(), 0);
    EXPECT_EQ(listener.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTable, ::testing::ValuesIn(kRefused), testing_support::RowName());

// Once the control has loaded a map, GDAL reaches no address in this process, whoever asks.
TEST(GdalNetwork, IsSwitchedOffForTheProcess) {
    LocalListener listener;
    TempDir dir;
    FixtureGeoSet g;
    FixtureTable table = fixtureTable("a.tab", "", {{"n", FieldKind::Integer}});
    table.features = {{"POINT (1 2)", "", {std::int64_t{1}}}};
    g.tables = {table};
    MapCore map;
    map.GeoSet(writeGeoSet(dir.path(), "map.gst", g).string());

    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.geojson";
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
    CPLHTTPResult* fetched = CPLHTTPFetch(url.c_str(), nullptr);
    ASSERT_NE(fetched, nullptr);
    EXPECT_NE(fetched->nStatus, 0);
    CPLHTTPDestroyResult(fetched);
    EXPECT_EQ(listener.connections(), 0);
}

} // namespace
