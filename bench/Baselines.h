#pragma once

// The two baselines of the window benchmarks, measured in the same run:
//   raw    round trips between this process and the echo peer in another
//          (the physical limit: two processes, two wake-ups a round trip);
//   floor  the same exchange made by a plain Qt Widgets window
//          (floor_window, no style sheet), the peer in another process: what
//          any Qt window pays for it.
// The scheduler places two processes on one core or on two, and keeps its
// choice for a while, so each baseline is the median of several short runs,
// each with processes of its own.

namespace bench {

struct Figures {
    double P50Us = 0;
    double P99Us = 0;
};

Figures MeasureRawRoundTrips(int roundTrips, int runs = 5);
// How many round trips that makes, warm-up included.
int RawRoundTripsMeasured(int roundTrips, int runs = 5);

enum class FloorMode {
    Clicks,  // a click sends a message; the window handles its echo
    Pushes,  // the peer is told to send one; the window fetches once more and handles that reply
};
Figures MeasureFloor(FloorMode mode, int count, int runs = 5);

}  // namespace bench
