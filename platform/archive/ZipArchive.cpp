#include "platform/archive/ZipArchive.h"

#include "platform/vcl/Errors.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::archive {
namespace {

constexpr const char* kLibrary = "libzip";
constexpr zip_uint32_t kFastestDeflate = 1;

[[noreturn]] void fail(const std::string& what, zip_error_t* error) {
    throw platform::vcl::PlatformError(kLibrary, zip_error_code_zip(error),
                                       what + ": " + zip_error_strerror(error));
}

[[noreturn]] void fail(const std::string& what, zip_t* za) {
    fail(what, zip_get_error(za));
}

// Adds the file as a member of its bare name, to be deflated at level 1 when the archive closes.
void addFile(zip_t* za, const std::filesystem::path& file) {
    // The file is read when the archive is written, so it must stay until then.
    zip_source_t* source = zip_source_file(za, file.c_str(), 0, -1);
    if (source == nullptr) {
        fail("Cannot add " + file.string(), za);
    }
    const zip_int64_t index = zip_file_add(za, file.filename().c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail("Cannot add " + file.string(), za);
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kFastestDeflate) !=
        0) {
        fail("Cannot add " + file.string(), za);
    }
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

DeflatedFile DeflatedFile::deflate(const std::filesystem::path& file) {
    const std::string what = "Cannot deflate " + file.string();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (memory == nullptr) {
        fail(what, &error);
    }
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer(memory, zip_source_free);
    zip_t* za = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        fail(what, &error);
    }
    // The archive now holds the buffer's reference and drops it when it closes; this one keeps
    // the written bytes for reading back.
    zip_source_keep(memory);
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(za, zip_discard);
    addFile(za, file);
    if (zip_close(za) != 0) {
        fail(what, za);
    }
    archive.release();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_open(memory) != 0) {
        fail(what, zip_source_error(memory));
    }
    auto bytes = std::make_shared<std::string>();
    if (zip_source_stat(memory, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
        bytes->resize(st.size);
        if (zip_source_read(memory, bytes->data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            bytes->clear();
        }
    }
    zip_source_close(memory);
    if (bytes->empty()) {
        fail(what, zip_source_error(memory));
    }
    return DeflatedFile(std::move(bytes));
}

struct ZipArchive::Impl {
    std::filesystem::path path;
    zip_t* za = nullptr;
    // One-member archives whose deflated bytes are copied at close; open until then.
    std::vector<std::pair<std::shared_ptr<const std::string>, zip_t*>> copied;

    ~Impl() {
        if (za != nullptr) {
            zip_discard(za);
        }
        releaseCopied();
    }

    void releaseCopied() {
        for (auto& c : copied) {
            zip_discard(c.second);
        }
        copied.clear();
    }

    // A source of the deflated member as it is, or null when it does not stand for the file.
    zip_source_t* copyOf(const DeflatedFile& deflated, const std::filesystem::path& file) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* bytes =
            zip_source_buffer_create(deflated.m_zip->data(), deflated.m_zip->size(), 0, &error);
        if (ec || bytes == nullptr) {
            return nullptr;
        }
        zip_t* source = zip_open_from_source(bytes, ZIP_RDONLY, &error);
        if (source == nullptr) {
            zip_source_free(bytes);
            return nullptr;
        }
        copied.emplace_back(deflated.m_zip, source);
        zip_stat_t st;
        if (zip_stat_index(source, 0, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || st.size != size) {
            return nullptr;
        }
        // From offset 0 to the end: the deflated data as they are, not inflated and deflated again.
        return zip_source_zip(za, source, 0, 0, 0, -1);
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

void ZipArchive::addFolderFiles(const std::filesystem::path& folder, const DeflatedFiles& deflated) {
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
        const auto found = deflated.find(file.filename().string());
        zip_source_t* copy = found == deflated.end() ? nullptr : m_impl->copyOf(found->second, file);
        if (copy == nullptr) {
            addFile(za, file);
            continue;
        }
        if (zip_file_add(za, file.filename().c_str(), copy, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(copy);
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
    m_impl->releaseCopied();
    // The library removes an archive that ends up without members instead of writing one.
    std::error_code ec;
    if (empty && !std::filesystem::exists(m_impl->path, ec)) {
        writeEmptyZip(m_impl->path);
    }
}

} // namespace platform::archive
