/*
 * Defines the trace switch's shared state: no stream and tracing off until set.
 */
#include "H/HTrace.h"

namespace H {
std::ostream* HTrace::os = nullptr;
bool HTrace::traceIsActive = false;
} // namespace H
