#pragma once
// One write or one read request on the printer's out or in pipe. Every request
// searches the bus, opens the printer interface, transfers once and closes it:
// no handle survives a request.
#include <cstdint>
#include <memory>
#include <string>

#include "link/Diagnostics.h"
#include "link/UsbBus.h"

struct ParameterStore;

// Every request is bounded in time: a printer that stops answering makes the
// request fail like any other failed request.
struct LinkTimeouts {
    static constexpr unsigned DefaultWriteMs = 5000;
    static constexpr unsigned DefaultReadMs = 10000;
    static constexpr unsigned DefaultControlMs = 5000;
    static constexpr int DefaultZeroByteReadLimit = 100;

    unsigned writeMs = DefaultWriteMs;
    unsigned readMs = DefaultReadMs;
    unsigned controlMs = DefaultControlMs;
    int zeroByteReadLimit = DefaultZeroByteReadLimit;  // repeats of a read that delivered nothing
};

enum class Pipe { Out, In };

inline constexpr const char* UdevRuleFile = "70-vantrel-tool.rules";
// What standard error says when a printer is there but may not be opened.
std::string PermissionHint(const std::string& printerPath);
inline constexpr std::size_t PathBufferSize = 256;
inline constexpr int ErrorNoMoreItems = 259;

class PipeTransport {
public:
    PipeTransport(UsbBus& bus, ParameterStore& store, Diagnostics diagnostics = Diagnostics::Standard());

    // The first printer interface that opens; its path goes to `path`.
    std::unique_ptr<UsbPrinterPort> OpenPrinterInterface(std::string& path);
    std::unique_ptr<UsbPrinterPort> OpenPipe(Pipe pipe);
    int32_t WritePipe(const void* bytes, int32_t count);
    int32_t ReadPipe(void* buffer, int32_t count);

    LinkTimeouts timeouts;

private:
    UsbBus& bus_;
    ParameterStore& store_;
    Diagnostics diagnostics_;
};
