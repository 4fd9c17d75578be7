#include "tilegen/core/Thconverter.h"
#include "tilegen/tests/ui/UiScriptedThread.h"

#include "platform/vcl/Errors.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tilegen {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Serves requests on this thread, the way the window's timer does, until `done` turns true.
template <class Save> void serveUntil(TileHandOff& handOff, const std::atomic<bool>& done, Save save) {
    while (!done) {
        if (!handOff.serve(save)) {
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
        handOff.serve([&](const fs::path& name) { seen = name; });
    });
    auto run = std::async(std::launch::async, [&] {
        handOff.requestTile("a.bmp");
        handOff.requestTile("b.bmp");
    });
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
    handOff.setOnRequest([&] { posted.set_value(); });
    auto run = std::async(std::launch::async, [&] { handOff.requestTile("a.bmp"); });
    posted.get_future().wait();
    handOff.abandon();
    EXPECT_THROW(run.get(), platform::vcl::Exception);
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
    EXPECT_TRUE(thread.FatalException());
}

} // namespace
} // namespace tilegen
