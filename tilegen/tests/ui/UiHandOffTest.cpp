/*
 * Tests the tile hand-off between a converter thread and the thread that serves its requests, and
 * the worker thread's start, end and error handling. A worker posts a file or view request and
 * blocks inside it. The serving thread, or a hook called when the request is posted, fulfils it
 * through `serve` or `serveView`. The block then ends, or the serving thread's exception is thrown
 * in the worker. After `abandon`, every request fails. `ScriptedThread` runs a given body,
 * checking that `OnTerminate` fires after that body and that a thrown error is kept in
 * `FatalException`.
 */
#include "tilegen/core/Thconverter.h"
#include "tilegen/tests/ui/UiScriptedThread.h"

#include "platform/vcl/Errors.h"
#include "testing/TempDir.h"
#include "tilegen/core/TileGrid.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tilegen {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Serves requests on this thread, the way the window's timer does, until `done` turns true.
// A `save` that returns the drawn view serves as the window does, through serveView.
template <class Save> void serveUntil(TileHandOff& handOff, const std::atomic<bool>& done, Save save) {
    while (!done) {
        bool served = false;
        // A save that returns a `QImage` goes through `serveView`, where a drawn view is either
        // handed back or written to the file. Any other save writes the file itself through
        // `serve`.
        if constexpr (std::is_invocable_r_v<QImage, Save, const fs::path&>) {
            served = handOff.serveView(save);
        } else {
            served = handOff.serve(save);
        }
        // `serve` returns false when nothing is pending, and the loop then yields instead of
        // spinning hard.
        if (!served) {
            std::this_thread::yield();
        }
    }
}

TEST(TileHandOff, EveryTileIsOnDiskUnderItsNameWhenTheWorkerGoesOn) {
    TempDir dir;
    TileHandOff handOff;
    constexpr int kTiles = 300;
    std::atomic<bool> done{false};
    std::vector<std::string> missing;
    std::thread worker([&] {
        for (int i = 0; i < kTiles; ++i) {
            const fs::path tile = dir / ("t" + std::to_string(i) + ".bmp");
            handOff.requestTile(tile);
            // The file is read straight after `requestTile` returns, so a tile that is missing or
            // incomplete shows that the request returned before its save was done.
            if (testing_support::readFile(tile) != tile.filename().string()) {
                missing.push_back(tile.filename().string());
            }
        }
        done = true;
    });
    std::vector<std::string> saved;
    serveUntil(handOff, done, [&](const fs::path& name) {
        saved.push_back(name.filename().string());
        testing_support::writeFile(name, name.filename().string());
    });
    worker.join();

    EXPECT_TRUE(missing.empty()) << missing.front();
    ASSERT_EQ(saved.size(), static_cast<size_t>(kTiles)); // each request served exactly once, in order
    EXPECT_EQ(saved.front(), "t0.bmp");
    EXPECT_EQ(saved.back(), "t299.bmp");
    EXPECT_FALSE(handOff.requested());
}

TEST(TileHandOff, ADrawnViewGoesBackToAViewRequestAndIsSavedForAFileRequest) {
    TempDir dir;
    TileHandOff handOff;
    std::atomic<bool> done{false};
    QImage got;
    bool fileThere = false;
    std::thread worker([&] {
        // A view request gets the drawn image back and writes no file. The file request after it
        // makes the hand-off save that same kind of image under the file's name.
        got = handOff.requestView(dir / "view.bmp");
        handOff.requestTile(dir / "file.bmp");
        fileThere = fs::exists(dir / "file.bmp");
        done = true;
    });
    std::vector<std::string> drawn;
    serveUntil(handOff, done, [&](const fs::path& name) {
        drawn.push_back(name.filename().string());
        QImage view(TileSize, TileSize, QImage::Format_RGB32);
        view.fill(QColor(0x33, 0x66, 0x99));
        return view;
    });
    worker.join();

    EXPECT_EQ(drawn, (std::vector<std::string>{"view.bmp", "file.bmp"}));
    ASSERT_EQ(got.size(), QSize(TileSize, TileSize));
    EXPECT_EQ(got.pixel(5, 5), qRgb(0x33, 0x66, 0x99));
    EXPECT_FALSE(fs::exists(dir / "view.bmp")) << "the converter saves a view it gets back";
    EXPECT_TRUE(fileThere);
    EXPECT_EQ(QImage(QString::fromStdString((dir / "file.bmp").string())).pixel(5, 5),
              qRgb(0x33, 0x66, 0x99));
}

TEST(TileHandOff, ATickWithNothingPendingDoesNothing) {
    TileHandOff handOff;
    bool called = false;
    EXPECT_FALSE(handOff.serve([&](const fs::path&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(handOff.requested());
}

TEST(TileHandOff, AReleaseBeforeTheWaitIsNotLost) {
    // The hook serves the request before the worker has begun to wait: requestTile must return
    // at once instead of waiting for a release that already came.
    TileHandOff handOff;
    fs::path seen;
    handOff.setOnRequest([&] {
        EXPECT_TRUE(handOff.requested());
        // The hook runs on the worker's thread during `requestTile`, so the request is served
        // before the worker's wait starts. `seen` ends at "b.bmp" because both requests were
        // served this way.
        handOff.serve([&](const fs::path& name) { seen = name; });
    });
    auto run = std::async(std::launch::async, [&] {
        handOff.requestTile("a.bmp");
        handOff.requestTile("b.bmp");
    });
    // The time limit turns a lost release, which would block `requestTile` forever, into a failed
    // test.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    run.get();
    EXPECT_EQ(seen, fs::path("b.bmp"));
    EXPECT_FALSE(handOff.requested());
}

TEST(TileHandOff, ATileThatCannotBeSavedEndsTheWaitWithItsError) {
    TileHandOff handOff;
    std::atomic<bool> done{false};
    std::string error;
    std::thread worker([&] {
        try {
            handOff.requestTile("/no/such/folder/t.bmp");
        } catch (const platform::vcl::FileCreateError& e) {
            error = e.what();
        }
        handOff.requestTile("next.bmp"); // the hand-off stays usable
        done = true;
    });
    int served = 0;
    serveUntil(handOff, done, [&](const fs::path& name) {
        if (++served == 1) {
            // Only the first save fails, so the second request shows that the hand-off still works
            // after an error.
            throw platform::vcl::FileCreateError(name.string());
        }
    });
    worker.join();
    EXPECT_EQ(error, "Cannot create file /no/such/folder/t.bmp");
    EXPECT_EQ(served, 2);
}

TEST(TileHandOff, AbandoningEndsTheWaitAndRefusesLaterRequests) {
    TileHandOff handOff;
    std::promise<void> posted;
    // The promise shows that the request is pending before `abandon`, so the test covers ending a
    // wait that is already under way.
    handOff.setOnRequest([&] { posted.set_value(); });
    auto run = std::async(std::launch::async, [&] { handOff.requestTile("a.bmp"); });
    posted.get_future().wait();
    handOff.abandon();
    EXPECT_THROW(run.get(), platform::vcl::Exception);
    // The hook is cleared because the later request would otherwise set the promise a second time,
    // and that would throw.
    handOff.setOnRequest({});
    EXPECT_THROW(handOff.requestTile("b.bmp"), platform::vcl::Exception);
}

TEST(ThConverter, SignalsTheEndAfterTheRunAndKeepsItsError) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case c : {Case{"normal", false}, Case{"error", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ran{false};
        std::promise<bool> ended;
        ScriptedThread thread([&] {
            ran = true;
            if (c.fails) {
                throw std::runtime_error("archive cannot be written");
            }
        });
        // If the body ran twice, this promise would be set twice and throw, so it also checks that
        // the second `Start` does nothing.
        thread.OnTerminate = [&] { ended.set_value(ran.load()); };
        EXPECT_FALSE(thread.Finished());
        thread.Start();
        thread.Start(); // a second start does nothing
        EXPECT_TRUE(ended.get_future().get());
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
        if (c.fails) {
            ASSERT_TRUE(thread.FatalException());
            EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
        } else {
            EXPECT_FALSE(thread.FatalException());
        }
    }
}

TEST(ThConverter, WithoutAConverterTheRunEndsWithAnError) {
    ThConverter thread(true);
    thread.WaitFor(); // never started: returns at once
    thread.Start();
    thread.WaitFor();
    // No converter is set, so the run fails, and the failure is kept for the caller instead of
    // ending the program.
    EXPECT_TRUE(thread.FatalException());
}

} // namespace
} // namespace tilegen
