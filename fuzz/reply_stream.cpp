// Arbitrary bytes as everything the printer answers, behind each operation of
// the protocol layer. The input is a run of IN transfers, each a length byte
// and that many bytes (0xFF: the request fails; 0xFE: zero bytes arrive).
// Nothing may crash, allocate without bound or run on once the input is used
// up, and the store keeps its invariants.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::link::CancelToken;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbBus;
using vantrel::link::UsbErrorIo;
using vantrel::link::UsbErrorPipe;
using vantrel::link::UsbErrorTimeout;
using vantrel::link::UsbOk;
using vantrel::link::UsbPrinterPort;
using vantrel::link::UsbResult;
using vantrel::maa::MaaSession;
using vantrel::maa::ScriptCommand;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;

namespace {
class ScriptedPort : public UsbPrinterPort {
public:
    ScriptedPort(const uint8_t*& data, size_t& size) : data_(data), size_(size) {}
    UsbResult BulkOut(const uint8_t*, int, int& transferred, unsigned, const CancelToken*) override
    {
        transferred = 0;
        return UsbOk;
    }
    UsbResult BulkIn(uint8_t* out, int length, int& transferred, unsigned, const CancelToken*) override
    {
        transferred = 0;
        if (size_ == 0)
            return UsbErrorTimeout;
        uint8_t selector = *data_++;
        --size_;
        if (selector == 0xFF)
            return UsbErrorIo;
        if (selector == 0xFE)
            return UsbOk;
        size_t n = std::min<size_t>({selector, size_, static_cast<size_t>(length)});
        std::memcpy(out, data_, n);
        data_ += n;
        size_ -= n;
        transferred = static_cast<int>(n);
        return UsbOk;
    }
    UsbResult GetDeviceId(uint8_t*, int, int& transferred, unsigned) override
    {
        transferred = 0;
        return UsbErrorPipe;
    }

private:
    const uint8_t*& data_;
    size_t& size_;
};

class ScriptedBus : public UsbBus {
public:
    ScriptedBus(const uint8_t* data, size_t size) : data_(data), size_(size) {}

protected:
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        out.assign(1, PrinterInterfaceInfo{"usb:1-1:1.0", 0, 0, 0, 0});
        return UsbOk;
    }
    UsbResult Claim(const PrinterInterfaceInfo&, std::unique_ptr<UsbPrinterPort>& port) override
    {
        port = std::make_unique<ScriptedPort>(data_, size_);
        return UsbOk;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

void CheckInvariants(const ParameterStore& store)
{
    if (store.parameterBlockLength > 259)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the operation; the rest is the printer's answer.
    uint8_t operation = data[0] % 5;
    ScriptedBus bus(data + 1, size - 1);
    ParameterStore store;
    Diagnostics quiet = Diagnostics::Silent();
    PipeTransport link(bus, quiet);
    MaaSession session(link);
    switch (operation) {
    case 0:
        session.Start();
        break;
    case 1: {
        const std::optional<std::vector<uint8_t>> block = session.Ask(ScriptCommand("GhostRead()")).block;
        if (block && block->size() >= ParameterStore::ParameterBlockCapacity)
            std::abort();
        break;
    }
    case 2:
        session.Ask(ScriptCommand("SPI_GET_SYSTEM_DATA()"), MaaSession::ReplyShape::Lines);
        break;
    case 3:
        session.Upload({store.parameterBlock, 200});
        break;
    default: {
        store.deviceId = "MFG:X;MDL:Fuzz;";
        InformationQueries queries(session, store);
        queries.ReadAtStartup();
        break;
    }
    }
    CheckInvariants(store);
    return 0;
}
