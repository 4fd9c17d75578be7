#include "platform/archive/ZipArchive.h"

#include "platform/vcl/Errors.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace platform::archive {
namespace {

constexpr const char* kLibrary = "libzip";
constexpr zip_uint32_t kFastestDeflate = 1;

[[noreturn]] void fail(const std::string& what, zip_t* za) {
    zip_error_t* error = zip_get_error(za);
    throw platform::vcl::PlatformError(kLibrary, zip_error_code_zip(error),
                                       what + ": " + zip_error_strerror(error));
}

// The end-of-central-directory record alone: the whole of a ZIP file without members.
void writeEmptyZip(const std::filesystem::path& path) {
    static const char kEmpty[22] = {'P', 'K', 5, 6};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kEmpty, sizeof kEmpty);
    out.close();
    if (!out) {
        throw platform::vcl::PlatformError(kLibrary, ZIP_ER_WRITE, "Cannot write archive " + path.string());
    }
}

} // namespace

struct ZipArchive::Impl {
    std::filesystem::path path;
    zip_t* za = nullptr;

    ~Impl() {
        if (za != nullptr) {
            zip_discard(za);
        }
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

namespace {

zip_t* openZip(const std::filesystem::path& path, int flags) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), flags, &code);
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw platform::vcl::PlatformError(kLibrary, code,
                                           "Cannot open archive " + path.string() + ": " + text);
    }
    return za;
}

} // namespace

ZipArchive ZipArchive::create(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->za = openZip(path, ZIP_CREATE | ZIP_TRUNCATE);
    return ZipArchive(std::move(impl));
}

ZipArchive ZipArchive::open(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->za = openZip(path, ZIP_CREATE);
    return ZipArchive(std::move(impl));
}

void ZipArchive::addFolderFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
    if (ec) {
        throw platform::vcl::PlatformError(kLibrary, ZIP_ER_READ,
                                           "Cannot list folder " + folder.string() + ": " + ec.message());
    }
    std::sort(files.begin(), files.end());

    zip_t* za = m_impl->za;
    for (const auto& file : files) {
        // The file is read when the archive is written, so it must stay until close().
        zip_source_t* source = zip_source_file(za, file.c_str(), 0, -1);
        if (source == nullptr) {
            fail("Cannot add " + file.string(), za);
        }
        const std::string name = file.filename().string();
        const zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail("Cannot add " + file.string(), za);
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kFastestDeflate) !=
            0) {
            fail("Cannot add " + file.string(), za);
        }
    }
}

void ZipArchive::close() {
    zip_t* za = m_impl->za;
    if (za == nullptr) {
        return;
    }
    const bool empty = zip_get_num_entries(za, 0) == 0;
    if (zip_close(za) != 0) {
        fail("Cannot write archive " + m_impl->path.string(), za);
    }
    m_impl->za = nullptr;
    // The library removes an archive that ends up without members instead of writing one.
    std::error_code ec;
    if (empty && !std::filesystem::exists(m_impl->path, ec)) {
        writeEmptyZip(m_impl->path);
    }
}

} // namespace platform::archive
