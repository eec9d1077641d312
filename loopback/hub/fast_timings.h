#pragma once
// A shrunk connection clock for lobby tests against the loopback hub: reconnects take a tenth
// of a second and a silent or unreachable hub is given up on after a second.

#include "net/hub/transport.h"

#include <chrono>

namespace vt::test {

inline hub::Timings fast_timings()
{
    using namespace std::chrono_literals;
    hub::Timings t;
    t.backoff_first = 100ms;
    t.backoff_ceiling = 400ms;
    t.ping_period = 100ms;
    t.silence_limit = 1s;
    t.connect_limit = 1s;
    return t;
}

}  // namespace vt::test
