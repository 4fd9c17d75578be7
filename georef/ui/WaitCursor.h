#pragma once

namespace georef::ui {

// The hourglass over the whole application while a long step holds the window thread; the
// cursor it replaced comes back when the step ends, also by an exception.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace georef::ui
