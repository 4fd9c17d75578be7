/*
 * Carries one tile request at a time from the conversion's worker thread to the window thread and
 * back, and runs the conversion on a thread of its own. A worker's request stores the file name
 * and kind under the mutex, runs the notify callback, then waits until the served count reaches
 * its ticket. The window's serve reads the request, makes the tile outside the lock, stores the
 * view or error, counts the request served and wakes the worker. abandon wakes any wait and makes
 * later requests throw. ThConverter starts its thread once, records Execute's error and the
 * finished flag, then calls OnTerminate on that thread.
 */
#include "tilegen/core/Thconverter.h"

#include "platform/vcl/Errors.h"
#include "tilegen/core/TileBitmap.h"

#include <atomic>
#include <utility>

namespace tilegen {

void TileHandOff::setOnRequest(std::function<void()> notify) {
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

void TileHandOff::setOnMapVisible(std::function<void(bool)> show) {
    std::lock_guard lock(m_mutex);
    m_showMap = std::move(show);
}

void TileHandOff::setMapVisible(bool visible) {
    // The callback is copied under the lock and called outside it, so it may block or take other
    // locks while the hand-off's mutex stays free.
    std::function<void(bool)> show;
    {
        std::lock_guard lock(m_mutex);
        show = m_showMap;
    }
    if (show) {
        show(visible);
    }
}

void TileHandOff::requestTile(const std::filesystem::path& fullPath) {
    request(fullPath, false);
}

QImage TileHandOff::requestView(const std::filesystem::path& fullPath) {
    return request(fullPath, true);
}

QImage TileHandOff::request(const std::filesystem::path& fullPath, bool wantsView) {
    std::function<void()> notify;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_abandoned) {
            throw platform::vcl::Exception("The conversion was abandoned: the window closed");
        }
        m_fileName = fullPath;
        m_wantsView = wantsView;
        m_view = QImage();
        m_requested = true;
        // The ticket is the count this request needs: with 4 served so far, the worker waits for
        // m_served to reach 5, and a serve counted before the wait begins still satisfies the
        // predicate.
        ticket = m_served + 1;
        notify = m_notify;
    }
    if (notify) {
        notify();
    }
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_served >= ticket || m_abandoned; });
    // Woken by abandon before its own serve: the request is withdrawn so the window finds nothing
    // pending.
    if (m_served < ticket) {
        m_requested = false;
        throw platform::vcl::Exception("The conversion was abandoned: the window closed");
    }
    if (m_failure) {
        // The error is cleared as it is taken, so a later request does not throw it again.
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    }
    return std::exchange(m_view, QImage());
}

bool TileHandOff::requested() const {
    std::lock_guard lock(m_mutex);
    return m_requested;
}

std::filesystem::path TileHandOff::fileName() const {
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

bool TileHandOff::serve(const std::function<void(const std::filesystem::path&)>& save) {
    return serve([&](const std::filesystem::path& name, bool) {
        save(name);
        return QImage();
    });
}

bool TileHandOff::serveView(const std::function<QImage(const std::filesystem::path&)>& draw) {
    return serve([&](const std::filesystem::path& name, bool wantsView) {
        QImage view = draw(name);
        if (!wantsView) {
            WriteTileBitmap(view, name);
            return QImage();
        }
        return view;
    });
}

bool TileHandOff::serve(const std::function<QImage(const std::filesystem::path&, bool)>& make) {
    std::filesystem::path name;
    bool wantsView = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_requested) {
            return false;
        }
        name = m_fileName;
        wantsView = m_wantsView;
    }
    // The worker waits while the tile is made, so nothing changes the request meanwhile; making
    // it outside the lock keeps the window's other reads of the hand-off from blocking on it.
    std::exception_ptr failure;
    QImage view;
    try {
        view = make(name, wantsView);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        // Result, error and count change together under the lock, so a woken worker never sees its
        // count without its view or error.
        m_requested = false;
        m_failure = failure;
        m_view = std::move(view);
        ++m_served;
    }
    m_released.notify_all();
    return true;
}

void TileHandOff::abandon() {
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_released.notify_all();
}

namespace {

std::atomic<std::uint64_t> g_lastRunNumber{0};

} // namespace

ThConverter::ThConverter(bool CreateSuspended) : m_runNumber(++g_lastRunNumber) {
    if (!CreateSuspended) {
        Start();
    }
}

ThConverter::~ThConverter() {
    WaitFor();
}

void ThConverter::Start() {
    std::lock_guard lock(m_mutex);
    if (m_started) {
        return;
    }
    m_started = true;
    m_thread = std::thread([this] { run(); });
}

void ThConverter::WaitFor() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        // The thread is moved out under the lock and joined outside it, so a second WaitFor finds
        // nothing joinable and returns at once.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        thread.join();
    }
}

bool ThConverter::Finished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::exception_ptr ThConverter::FatalException() const {
    std::lock_guard lock(m_mutex);
    return m_fatal;
}

void ThConverter::Execute() {
    if (Converter == nullptr || Requester == nullptr) {
        throw platform::vcl::Exception("The conversion has no converter or tile requester");
    }
    Converter->Convert(*Requester);
}

void ThConverter::run() {
    std::exception_ptr fatal;
    try {
        Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    {
        // The outcome is recorded before OnTerminate runs, so the callback already sees Finished
        // and FatalException.
        std::lock_guard lock(m_mutex);
        m_fatal = fatal;
        m_finished = true;
    }
    if (OnTerminate) {
        OnTerminate();
    }
}

} // namespace tilegen
