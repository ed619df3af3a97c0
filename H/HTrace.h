// Trace switch of the numerics library. Nothing writes trace output; kept for debugging sessions.
#pragma once
#include <ostream>

namespace H {
struct HTrace {
    static std::ostream* os;
    static bool traceIsActive;
};
} // namespace H
