// Writes the demo map, a small made-up town, as MapInfo tables with a GeoSet into a folder.
#include "testing/GeoSetBuilder.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-demo-geoset <folder>\n";
        return 2;
    }
    try {
        std::cout << testing_support::writeGeoSet(argv[1], "town.gst", testing_support::demoTown()).string()
                  << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "make-demo-geoset: " << error.what() << "\n";
        return 1;
    }
}
