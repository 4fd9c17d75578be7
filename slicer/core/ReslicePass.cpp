#include "slicer/core/ReslicePass.h"

#include "common/SheetName.h"
#include "platform/images/Bmp.h"
#include "platform/images/Gif.h"
#include "platform/images/HalftonePalette.h"
#include "platform/images/Quantize.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/TemporaryFiles.h"
#include "platform/vcl/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace slicer {
namespace {

using platform::images::Image;
using platform::images::PixelFormat;
using platform::vcl::Exception;

constexpr std::uint32_t kWhite = 0xFFFFFF;
// A GIF stores its width and height in 16 bits.
constexpr std::int32_t kMaxGifSide = 65535;

// Decoded source sheets, already reduced to the working depth, least recently used evicted first
// once their pixels pass the budget. The sheet in use is never evicted.
class SourceCache {
public:
    SourceCache(std::size_t budget, bool gif, PixelFormat depth)
        : m_budget(budget), m_gif(gif), m_depth(depth) {}

    const Image& get(const std::string& name) {
        if (const auto found = m_index.find(name); found != m_index.end()) {
            m_entries.splice(m_entries.begin(), m_entries, found->second);
            return m_entries.front().image;
        }
        Image image = m_gif ? platform::images::readGif(name) : platform::images::readBmp(name);
        // Decoded pixels already fit 24 and 32 bits.
        if (m_depth == PixelFormat::Bits16 || m_depth == PixelFormat::Bits8) {
            platform::images::reduceToFormat(image.pixels.data(), image.pixels.size(), m_depth);
        }
        ++m_decoded;
        m_bytes += bytesOf(image);
        m_entries.push_front(Entry{name, std::move(image)});
        m_index[name] = m_entries.begin();
        while (m_bytes > m_budget && m_entries.size() > 1) {
            m_bytes -= bytesOf(m_entries.back().image);
            m_index.erase(m_entries.back().name);
            m_entries.pop_back();
        }
        return m_entries.front().image;
    }

    std::size_t decoded() const { return m_decoded; }

private:
    struct Entry {
        std::string name;
        Image image;
    };
    static std::size_t bytesOf(const Image& image) { return image.pixels.size() * sizeof(std::uint32_t); }

    std::size_t m_budget;
    bool m_gif;
    PixelFormat m_depth;
    std::list<Entry> m_entries;
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::size_t m_bytes = 0;
    std::size_t m_decoded = 0;
};

// Copies src of in onto dst of out. Both rectangles have the same size for every piece the grid
// produces; a piece of zero or negative extent copies nothing, and parts that fall outside either
// image (a source sheet smaller than the set's sheet size) are left as they are.
void copyPiece(const Image& in, const PixelRect& src, Image& out, const PixelRect& dst) {
    const std::int64_t width = std::min(src.right - src.left, dst.right - dst.left);
    const std::int64_t height = std::min(src.bottom - src.top, dst.bottom - dst.top);
    if (width <= 0 || height <= 0) {
        return;
    }
    // Clip columns against both images at once.
    std::int64_t first = std::max<std::int64_t>({0, -src.left, -dst.left});
    std::int64_t last = std::min<std::int64_t>({width, in.width - src.left, out.width - dst.left});
    if (last <= first) {
        return;
    }
    for (std::int64_t k = 0; k < height; ++k) {
        const std::int64_t sy = src.top + k;
        const std::int64_t dy = dst.top + k;
        if (sy < 0 || sy >= in.height || dy < 0 || dy >= out.height) {
            continue;
        }
        std::memcpy(out.row(static_cast<int>(dy)) + dst.left + first,
                    in.row(static_cast<int>(sy)) + src.left + first,
                    static_cast<std::size_t>(last - first) * sizeof(std::uint32_t));
    }
}

// The new sheet's file bytes; `name` names it in errors.
std::string encodeSheet(const std::string& name, const Image& out, const ResliceParams& p) {
    if (!p.gifMode) {
        return platform::images::encodeBmp(out, p.depth, name);
    }
    if (p.depth == PixelFormat::Bits8) {
        // The bitmap already holds halftone colours: its palette goes out unchanged.
        std::vector<std::uint8_t> indices(out.pixels.size());
        platform::images::mapToHalftone(out.pixels.data(), out.pixels.size(), indices.data());
        const auto& halftone = platform::images::halftonePalette();
        return platform::images::encodeGif(out.width, out.height, indices.data(),
                                           std::vector<std::uint32_t>(halftone.begin(), halftone.end()),
                                           name);
    }
    const platform::images::Quantized q = platform::images::quantizeOctree(out, 256);
    return platform::images::encodeGif(out.width, out.height, q.indices.data(), q.palette, name);
}

// The first failure of a run's sheet writing. Sheets are written strictly in order, so the first
// failure recorded is the earliest sheet's, and once it is recorded no later sheet is written.
class WriteFailure {
public:
    void record(std::exception_ptr error) {
        const std::lock_guard lock(m_mutex);
        if (!m_error) {
            m_error = std::move(error);
        }
        m_failed.store(true, std::memory_order_release);
    }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    void rethrowIfFailed() const {
        const std::lock_guard lock(m_mutex);
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::exception_ptr m_error;
    std::atomic<bool> m_failed{false};
};

// Encodes a sheet into an unnamed (or dotted) temporary file, then waits until the sheet before it
// is on disk and commits it under its name. A sheet after a failed one is discarded unseen;
// `written` tells the next sheet whether this one is on disk.
void encodeThenWriteInTurn(const std::string& name, const Image& out, const ResliceParams& p,
                           std::shared_future<bool> previous, std::promise<bool> written,
                           WriteFailure& failure) {
    std::exception_ptr error;
    std::optional<platform::vcl::AtomicFile> file;
    try {
        const std::string bytes = encodeSheet(name, out, p);
        // A link in the sheet's place is replaced: written through, it could put the sheet over a
        // source, or in the sources' folder under the name of a missing one that a later piece reads.
        file.emplace(name, platform::vcl::AtomicFile::Durability::ToDisk,
                     platform::vcl::AtomicFile::Links::Replace);
        file->write(bytes);
    } catch (...) {
        error = std::current_exception();
    }
    if (previous.valid() && !previous.get()) {
        written.set_value(false);
        return;
    }
    if (!error) {
        try {
            file->commit();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) {
        failure.record(error);
    }
    written.set_value(!error);
}

// A file's identity: device and inode, whatever path leads to it (links, bind mounts, letter case
// on a file system that ignores it).
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                          static_cast<std::uint64_t>(id.device));
    }
};

std::optional<FileId> idOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

// The folder of a prefix and its name stem.
std::pair<std::string, std::string> folderAndStem(const std::string& prefix) {
    const std::size_t slash = prefix.rfind('/');
    if (slash == std::string::npos) {
        return {".", prefix};
    }
    return {prefix.substr(0, slash + 1), prefix.substr(slash + 1)};
}

struct FolderProbe {
    bool oneFolder = false;
    bool ignoresCase = false; // of that one folder
};

// Whether two folder names lead to one folder, also where device and inode numbers do not tell (a
// FUSE view shows the folder on another device; FAT through FUSE numbers each spelling of a name
// apart): a probe file made in the one is looked up in the other, and there again with its letters
// in the other case. The probe is a writer's temporary file, so a sweep takes it should the run be
// killed before it is gone. Nothing is known of folders where it cannot be made.
FolderProbe probeFolders(const std::string& newFolder, const std::string& sourceFolder) {
    FolderProbe result;
    const platform::vcl::UniqueFd into(::open(newFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const platform::vcl::UniqueFd from(::open(sourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!into.valid() || !from.valid()) {
        return result;
    }
    std::string probe;
    platform::vcl::UniqueFd file = platform::vcl::createTemporaryFile(into.get(), 0600, probe);
    if (!file.valid()) {
        return result;
    }
    struct stat st {};
    result.oneFolder = ::fstatat(from.get(), probe.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (result.oneFolder) {
        std::string flipped = probe;
        for (char& c : flipped) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        result.ignoresCase = ::fstatat(from.get(), flipped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // Closed first: FUSE keeps a file removed while open under a hidden name until it is closed.
    file.close();
    ::unlinkat(into.get(), probe.c_str(), 0);
    return result;
}

} // namespace

ResliceParams parseResliceInput(const ResliceInput& input) {
    using platform::vcl::StrToInt;
    ResliceParams p;
    p.sourcePrefix = input.sourcePrefix;
    p.newPrefix = input.newPrefix;
    p.W = StrToInt(input.mapWidth);
    p.H = StrToInt(input.mapHeight);
    p.sw = StrToInt(input.sheetWidth);
    p.sh = StrToInt(input.sheetHeight);
    p.nw = StrToInt(input.newSheetWidth);
    p.nh = StrToInt(input.newSheetHeight);
    p.ow = StrToInt(input.overlapX);
    p.oh = StrToInt(input.overlapY);
    p.noy = StrToInt(input.newOverlapY);
    p.nox = StrToInt(input.newOverlapX);
    p.offx = StrToInt(input.offsetX);
    p.offy = StrToInt(input.offsetY);
    p.gifMode = input.gifMode;
    constexpr PixelFormat kItems[] = {PixelFormat::Bits32, PixelFormat::Bits24, PixelFormat::Bits16,
                                      PixelFormat::Bits8};
    if (input.depthItem >= 0 && input.depthItem < 4) {
        p.depth = kItems[input.depthItem];
    }
    return p;
}

void checkResliceParams(const ResliceParams& p) {
    if (p.sw == p.ow || p.sh == p.oh || p.nw == p.nox || p.nh == p.noy) {
        throw Exception("Division by zero");
    }
    for (const std::int32_t v :
         {p.W, p.H, p.sw, p.sh, p.ow, p.oh, p.nw, p.nh, p.nox, p.noy, p.offx, p.offy}) {
        if (v < 0) {
            throw Exception("Размеры, перекрытия и отступы не могут быть отрицательными");
        }
    }
    if (p.ow > p.sw || p.oh > p.sh || p.nox > p.nw || p.noy > p.nh) {
        throw Exception("Перекрытие должно быть меньше размера листа");
    }
    if (p.offx >= p.W || p.offy >= p.H) {
        throw Exception("Отступ должен быть меньше полного размера карты");
    }
    if (p.gifMode && (p.nw > kMaxGifSide || p.nh > kMaxGifSide)) {
        throw Exception("Лист GIF не может быть шире или выше " + std::to_string(kMaxGifSide) + " пикселей");
    }
    if (std::int64_t{p.nw} * p.nh > platform::images::kMaxPixels) {
        throw Exception("Размер нового листа слишком велик: не более " +
                        std::to_string(platform::images::kMaxPixels) + " пикселей");
    }
}

ResliceGeometry::ResliceGeometry(const ResliceParams& params) : m_p(params) {
    checkResliceParams(params);
    m_SW = params.sw - params.ow;
    m_SH = params.sh - params.oh;
    m_NW = params.nw - params.nox;
    m_NH = params.nh - params.noy;
    // The last column is dropped when all it would add lies in the overlap of the one before. The
    // first column has none before it: a map no wider than the overlap still gets one column.
    m_lastCol = std::max<std::int32_t>(
        0, static_cast<std::int32_t>(params.W / m_NW - (params.W % m_NW <= params.nox ? 1 : 0)));
    m_lastRow = std::max<std::int32_t>(
        0, static_cast<std::int32_t>(params.H / m_NH - (params.H % m_NH <= params.noy ? 1 : 0)));
    m_srcLastCol = static_cast<std::int32_t>(params.W / m_SW);
    m_srcLastRow = static_cast<std::int32_t>(params.H / m_SH);
}

std::vector<Piece> ResliceGeometry::pieces(std::int32_t j, std::int32_t i) const {
    const std::int64_t x0 = m_NW * j + m_p.offx;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + m_p.nw, m_p.W);
    const std::int64_t y0 = m_NH * i + m_p.offy;
    const std::int64_t y1 = std::min<std::int64_t>(y0 + m_p.nh, m_p.H);
    const std::int64_t c0 = std::min<std::int64_t>(x0 / m_SW, m_srcLastCol);
    const std::int64_t c1 = std::min<std::int64_t>(x1 / m_SW, m_srcLastCol);
    const std::int64_t r0 = std::min<std::int64_t>(y0 / m_SH, m_srcLastRow);
    const std::int64_t r1 = std::min<std::int64_t>(y1 / m_SH, m_srcLastRow);

    std::vector<Piece> result;
    // A sheet wholly beyond the map's right or top edge has no pieces and stays white.
    if (c1 < c0 || r1 < r0) {
        return result;
    }
    std::vector<PixelRect> columns;
    for (std::int64_t p = 0; p <= c1 - c0; ++p) {
        PixelRect r;
        r.left = p == 0 ? x0 % m_SW : 0;
        r.right = p == c1 - c0 ? x1 - m_SW * c1 : m_SW;
        PixelRect d;
        d.left = p == 0 ? 0 : columns.back().right;
        d.right = p == c1 - c0 ? x1 - x0 : m_SW * (p + 1) - x0 % m_SW;
        columns.push_back(r);
        columns.push_back(d);
    }
    std::int64_t previousTop = 0;
    for (std::int64_t m = 0; m <= r1 - r0; ++m) {
        const std::int64_t srcBottom = m == 0 ? m_p.sh - (y0 - m_SH * r0) : m_p.sh;
        const std::int64_t srcTop = m == r1 - r0 ? m_p.sh - (y1 - m_SH * r1) : m_p.oh;
        const std::int64_t dstBottom = m == 0 ? m_p.nh : previousTop;
        const std::int64_t dstTop = m == r1 - r0 ? m_p.nh - (y1 - y0) : y0 % m_SH + m_p.nh - m_SH * (m + 1);
        previousTop = dstTop;
        for (std::int64_t p = 0; p <= c1 - c0; ++p) {
            const PixelRect& r = columns[static_cast<std::size_t>(2 * p)];
            const PixelRect& d = columns[static_cast<std::size_t>(2 * p + 1)];
            Piece piece;
            piece.column = static_cast<std::int32_t>(c0 + p);
            piece.row = static_cast<std::int32_t>(r0 + m);
            piece.src = PixelRect{r.left, srcTop, r.right, srcBottom};
            piece.dst = PixelRect{d.left, dstTop, d.right, dstBottom};
            result.push_back(piece);
        }
    }
    return result;
}

void checkNewNamesApart(const ResliceParams& p) {
    const Exception refusal("Новые листы заменили бы исходные: укажите другой префикс или папку");
    // A sheet name is the stem and exactly two index parts, and an index part holds no "_" inside,
    // so two prefixes give a common name when they name the same folder and the same stem. Then
    // every new sheet takes the name of the source sheet with its indices, also of one that is
    // missing now and that a later piece would read back.
    const auto [sourceFolder, sourceStem] = folderAndStem(p.sourcePrefix);
    const auto [newFolder, newStem] = folderAndStem(p.newPrefix);
    const std::optional<FileId> sourceFolderId = idOf(sourceFolder);
    if (sourceStem == newStem && sourceFolderId && sourceFolderId == idOf(newFolder)) {
        throw refusal;
    }
    if (sourceStem == newStem || common::caseFolded(sourceStem) == common::caseFolded(newStem)) {
        const FolderProbe probe = probeFolders(newFolder, sourceFolder);
        if (probe.oneFolder && (sourceStem == newStem || probe.ignoresCase)) {
            throw refusal;
        }
    }
    // Other names may lead to a source sheet too: a link in the new folder, or another spelling
    // where the file system ignores letter case. Only an existing new name can.
    const ResliceGeometry geometry(p);
    const std::string extension = p.gifMode ? ".gif" : ".bmp";
    std::unordered_set<FileId, FileIdHash> existing;
    for (std::int32_t i = 0; i <= geometry.lastRow(); ++i) {
        for (std::int32_t j = 0; j <= geometry.lastCol(); ++j) {
            if (const auto id = idOf(common::SheetFileName(p.newPrefix, j, i, extension))) {
                existing.insert(*id);
            }
        }
    }
    if (existing.empty()) {
        return;
    }
    for (std::int32_t r = 0; r <= geometry.srcLastRow(); ++r) {
        for (std::int32_t c = 0; c <= geometry.srcLastCol(); ++c) {
            const auto id = idOf(common::SheetFileName(p.sourcePrefix, c, r, extension));
            if (id && existing.count(*id) != 0) {
                throw refusal;
            }
        }
    }
}

ResliceResult runReslicePass(const ResliceParams& params, std::size_t cacheBytes) {
    const ResliceGeometry geometry(params);
    checkNewNamesApart(params);
    const std::string extension = params.gifMode ? ".gif" : ".bmp";
    SourceCache cache(cacheBytes, params.gifMode, params.depth);

    // Sheets are composed here in order and encoded into temporary files on a few threads
    // meanwhile, each from its own bitmap; they take their names one after the other in the run's
    // order. A slot's bitmap is reused only after its previous sheet is done. The first failure
    // ends the run: no sheet after the failed one is written, and none is composed once the
    // failure is known.
    const std::size_t sheetBytes =
        static_cast<std::size_t>(params.nw) * static_cast<std::size_t>(params.nh) * 4;
    const std::size_t slots = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), (std::size_t{256} << 20) / sheetBytes), 1,
        4);
    std::vector<Image> outs;
    outs.reserve(slots);
    for (std::size_t k = 0; k < slots; ++k) {
        outs.emplace_back(params.nw, params.nh, kWhite);
    }
    WriteFailure failure;
    std::shared_future<bool> previous;
    // Declared last: leaving the run, for an error too, waits here for every sheet in flight.
    std::vector<std::future<void>> pending(slots);
    const auto finishAll = [&pending] {
        for (auto& job : pending) {
            if (job.valid()) {
                job.get();
            }
        }
    };

    ResliceResult result;
    std::size_t sheet = 0;
    for (std::int32_t i = 0; i <= geometry.lastRow() && !failure.failed(); ++i) {
        for (std::int32_t j = 0; j <= geometry.lastCol(); ++j, ++sheet) {
            const std::size_t slot = sheet % slots;
            if (pending[slot].valid()) {
                pending[slot].get();
            }
            if (failure.failed()) {
                break;
            }
            Image& out = outs[slot];
            std::fill(out.pixels.begin(), out.pixels.end(), kWhite);
            try {
                for (const Piece& piece : geometry.pieces(j, i)) {
                    const std::string name =
                        common::SheetFileName(params.sourcePrefix, piece.column, piece.row, extension);
                    std::error_code error;
                    if (!std::filesystem::is_regular_file(name, error)) {
                        continue;
                    }
                    copyPiece(cache.get(name), piece.src, out, piece.dst);
                }
            } catch (...) {
                // A sheet still being written failed before this source did: its error ends the run.
                finishAll();
                failure.rethrowIfFailed();
                throw;
            }
            std::promise<bool> written;
            std::shared_future<bool> next = written.get_future().share();
            pending[slot] =
                std::async(std::launch::async, encodeThenWriteInTurn,
                           common::SheetFileName(params.newPrefix, j, i, extension), std::cref(out),
                           std::cref(params), previous, std::move(written), std::ref(failure));
            previous = std::move(next);
            ++result.sheetsWritten;
        }
    }
    finishAll();
    failure.rethrowIfFailed();
    result.sourcesDecoded = cache.decoded();
    return result;
}

} // namespace slicer
