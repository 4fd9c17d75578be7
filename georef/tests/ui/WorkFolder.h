#pragma once

#include <filesystem>

namespace georef_fixture {

// Creates the empty work tables "tiers.DB" and "data.db" in `folder`, with the stored fields the
// program expects.
void createWorkTables(const std::filesystem::path& folder);

// Makes `folder` the current working folder for the object's lifetime.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace georef_fixture
