#include "testing/GeoSetBuilder.h"

#include <stdexcept>

namespace testing_support {

std::filesystem::path writeMapInfoTable(const std::filesystem::path&, const FixtureTable&) {
    throw std::runtime_error("writeMapInfoTable: not available yet");
}

std::filesystem::path writeGeoSet(const std::filesystem::path&, const std::string&, const FixtureGeoSet&) {
    throw std::runtime_error("writeGeoSet: not available yet");
}

std::string geoSetText(const FixtureGeoSet&) {
    return {};
}

FixtureGeoSet demoTown() {
    return {};
}

FixtureGeoSet streetGrid(std::size_t, double, unsigned) {
    return {};
}

} // namespace testing_support
