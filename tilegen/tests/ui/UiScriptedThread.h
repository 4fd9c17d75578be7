#pragma once

#include "tilegen/core/Thconverter.h"

#include <functional>
#include <utility>

namespace tilegen {

// A worker whose run is given by the test instead of a conversion.
class ScriptedThread : public ThConverter {
public:
    explicit ScriptedThread(std::function<void()> body) : ThConverter(true), m_body(std::move(body)) {}
    ~ScriptedThread() override { WaitFor(); }

protected:
    void Execute() override { m_body(); }

private:
    std::function<void()> m_body;
};

} // namespace tilegen
