// Kills packings of one member into an archive of 65,000 members (a central directory of 4 MB),
// each 0 to 20 ms after the packing's first write to the disk started, and counts the archives that
// `unzip -t` then finds broken. Prints what the folder's file system tells of direct I/O, as the
// archive reads it. A broken archive is put back from a sound copy before the next packing.
// Usage: archive_kill_bench FOLDER [KILLS [MEMBERS]]; by default 40 kills of 65,000 members.

#include "platform/archive/ZipArchive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::archive::DeflatedFile;
using platform::archive::DeflatedFiles;
using platform::archive::ZipArchive;

// Names of 16 bytes: 62 bytes of directory per member, 4.03 MB for 65,000.
std::string memberName(unsigned i) {
    // Adding 100000 and dropping the leading digit pads i to five digits for i below 100,000: i =
    // 42 gives "100042", then "00042", and the name "m00042_00042.bmp".
    std::string digits = std::to_string(100000 + i).substr(1);
    return "m" + digits + "_" + digits + ".bmp";
}

// When statfs fails, the type prints as 0. When statx fails or leaves STATX_DIOALIGN out of
// stx_mask, both alignments print as 0, since only fields reported in the mask are filled.
void describe(const fs::path& path) {
    struct statfs fs {};
    struct statx sx {};
    const bool typed = ::statfs(path.c_str(), &fs) == 0;
    const bool told =
        ::statx(AT_FDCWD, path.c_str(), 0, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0;
    std::printf("file system 0x%lx, direct I/O alignment %s (offset %u, memory %u)\n",
                typed ? static_cast<unsigned long>(fs.f_type) : 0UL, told ? "told" : "not told",
                told ? sx.stx_dio_offset_align : 0U, told ? sx.stx_dio_mem_align : 0U);
}

// Only unzip's exit status counts, because -qq and the redirections drop all output. On POSIX,
// std::system returns 0 only when the command exits with status 0.
bool unzipFindsNoErrors(const fs::path& path) {
    const std::string command = "unzip -tqq '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [KILLS [MEMBERS]]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const int kills = argc > 2 ? std::atoi(argv[2]) : 40;
    const unsigned old = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 65000;
    const fs::path zip = folder / "kill.glo";
    const fs::path sound = folder / "kill-sound.glo";
    const fs::path work = folder / "kill-work";
    fs::create_directories(work);
    {
        // The starting archive: `old` members, each the deflated empty string, written in one
        // packing before any kill.
        DeflatedFiles empty;
        std::vector<std::string> names;
        for (unsigned i = 0; i < old; ++i) {
            names.push_back(memberName(i));
            empty.emplace(names.back(), DeflatedFile::deflate(""));
        }
        ZipArchive archive = ZipArchive::create(zip);
        archive.addFiles(work, names, empty);
        archive.close();
    }
    describe(zip);
    fs::copy_file(zip, sound, fs::copy_options::overwrite_existing);

    // The fixed seed repeats the same sequence of kill delays on every run.
    std::mt19937 random(7);
    int broken = 0;
    int killedInside = 0;
    for (int k = 0; k < kills; ++k) {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            return 3;
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        // In the child, the write hook sends one byte down the pipe at the packing's first write.
        // The statics let the captureless lambda reach the pipe end and the flag.
        if (child == 0) {
            static int tell = -1;
            static bool told = false;
            tell = pipe[1];
            ::close(pipe[0]);
            ZipArchive::setWriteHook([] {
                if (!told) {
                    told = true;
                    if (::write(tell, "c", 1) != 1) {
                        ::_exit(3);
                    }
                }
                return 0;
            });
            const std::string name = "k" + std::to_string(k) + ".bmp";
            // _exit ends the child without running atexit handlers or flushing stdio buffers
            // inherited from the parent. Status 2 marks a packing that threw, 0 one that finished.
            try {
                ZipArchive archive = ZipArchive::open(zip);
                archive.addFiles(work, {name}, {{name, DeflatedFile::deflate("tile")}});
                archive.close();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(pipe[1]);
        // The parent closed its write end above, so if the child dies before its first write, read
        // sees end of file instead of blocking.
        char sent = 0;
        if (::read(pipe[0], &sent, 1) != 1) {
            std::fprintf(stderr, "the packing ended before it wrote\n");
        }
        // random() % 20000 microseconds is a delay of 0 to 19.999 ms after the byte arrives.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipe[0]);
        // WIFSIGNALED is false when the packing exited on its own before the kill arrived.
        const bool killed = WIFSIGNALED(status);
        killedInside += killed;
        const bool whole = unzipFindsNoErrors(zip);
        if (!whole) {
            ++broken;
        }
        // A sound archive, with whatever this packing left in it, replaces the copy, while a
        // broken one is overwritten from the copy. Either way, the next packing starts from an
        // archive that unzip passed.
        fs::copy_file(whole ? zip : sound, whole ? sound : zip, fs::copy_options::overwrite_existing);
        std::printf(
            "kill %d: %s, archive %s, %.0f ms\n", k, killed ? "killed" : "finished first",
            whole ? "sound" : "BROKEN",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::printf("broken archives: %d of %d (%d packings killed before they ended)\n", broken, kills,
                killedInside);
    fs::remove_all(work);
    fs::remove(zip);
    fs::remove(sound);
    return 0;
}
