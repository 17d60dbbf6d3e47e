#pragma once

namespace vantrel::link {

// Every USB request is bounded in time: a printer that stops answering makes
// the request fail like any other failed request.
struct LinkTimeouts {
    static constexpr unsigned DefaultWriteMs = 5000;
    static constexpr unsigned DefaultReadMs = 10000;
    static constexpr unsigned DefaultControlMs = 5000;
    static constexpr int DefaultZeroByteReadLimit = 100;

    unsigned writeMs = DefaultWriteMs;      // one bulk OUT transfer
    unsigned readMs = DefaultReadMs;        // one bulk IN transfer
    unsigned controlMs = DefaultControlMs;  // the device ID request of the start-up probe
    int zeroByteReadLimit = DefaultZeroByteReadLimit;  // repeats of a read that delivered nothing
};

}  // namespace vantrel::link
