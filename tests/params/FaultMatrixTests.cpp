// Every user action that talks to the printer, run once per pipe request k
// with a fault injected at k, for each kind of fault.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "backup/ParameterBlockSend.h"
#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/DirectSettingsSend.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::backup::SendParameterBlock;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatedUsbBus;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::CancelToken;
using vantrel::link::Diagnostics;
using vantrel::link::LinkTimeouts;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::UsbBus;
using vantrel::link::UsbOk;
using vantrel::link::UsbPrinterPort;
using vantrel::link::UsbResult;
using vantrel::maa::MaaSession;
using vantrel::params::DirectSettings;
using vantrel::params::InformationQueries;
using vantrel::params::SendDirectSettings;
using vantrel::store::LineList;
using vantrel::store::ParameterStore;

namespace {
// What one pipe request was for, worked out from a clean run's traffic.
enum class Role {
    // Names what each pipe request of a clean run was for: the start and stop frames each take a
    // write and an acknowledgement read, a script command takes a write, a reply header and any
    // payload or chunk reads that header announced, and a block send takes an upload header write,
    // a reference read and the block write.
    StartWrite, StartAck, StopWrite, StopAck,
    ScriptWrite, ScriptHeader, TextPayload, FinalPayload, Chunk,
    UploadHeader, UploadReference, UploadBlock,
};

// Gives, for each of the twelve roles, the session status text expected just after a clean failure
// at a request of that role; `at` in the test relies on every role having an entry.
const std::map<Role, std::string> FailureText = {
    {Role::StartWrite, vantrel::maa::HeaderWriteFail},       {Role::StartAck, vantrel::maa::StartAckFail},
    {Role::StopWrite, vantrel::maa::TailWriteFail},          {Role::StopAck, vantrel::maa::StopAckFail},
    {Role::ScriptWrite, vantrel::maa::ScriptWriteFail},      {Role::ScriptHeader, vantrel::maa::ResponseReadFail},
    {Role::TextPayload, vantrel::maa::TextPayloadFail},      {Role::FinalPayload, vantrel::maa::FinalPayloadFail},
    {Role::Chunk, vantrel::maa::T2HReadError},               {Role::UploadHeader, vantrel::maa::FileCommandWriteFail},
    {Role::UploadReference, vantrel::maa::SendMaaCommandFail}, {Role::UploadBlock, vantrel::maa::H2TWriteError},
};

// One observed pipe request: `out` is set only by a bulk write, and `data` holds the bytes
// written, or the bytes read when the read succeeded.
struct Request {
    bool out = false;
    Bytes data;
};

// Forwards to the emulated bus; notes every request and the session's status
// text when the next request begins its device search.
class ObservingBus : public UsbBus {
public:
    // Wraps another bus without owning it, so the wrapped bus must outlive this one.
    explicit ObservingBus(UsbBus& bus) : bus_(bus) {}

    // Set by World after construction; while it is null, the searches record an empty text.
    const MaaSession* session = nullptr;
    std::vector<std::string> messageAtSearch;
    std::vector<Request> requests;

protected:
    // Each device search opens a new Request record, so the transfers that follow are written into
    // the latest one, and the status text is sampled before that request runs.
    UsbResult EnumeratePrinterInterfaces(std::vector<PrinterInterfaceInfo>& out) override
    {
        messageAtSearch.push_back(session ? session->StatusText() : std::string());
        requests.emplace_back();
        return bus_.ListPrinterInterfaces(out);
    }
    // Only a successful open is wrapped; on failure `port` is left as it was and the result is
    // passed back.
    UsbResult Claim(const PrinterInterfaceInfo& which, std::unique_ptr<UsbPrinterPort>& port) override
    {
        std::unique_ptr<UsbPrinterPort> inner;
        UsbResult result = bus_.Open(which, inner);
        if (result == UsbOk)
            port = std::make_unique<Port>(std::move(inner), requests);
        return result;
    }

private:
    // Held for a whole action: each transfer belongs to the latest search.
    struct Port : UsbPrinterPort {
        Port(std::unique_ptr<UsbPrinterPort> inner, std::vector<Request>& requests)
            : inner(std::move(inner)), requests(requests)
        {
        }
        // Recorded before forwarding, so a write that fails or times out still keeps its direction
        // and bytes for Roles and EffectOf.
        UsbResult BulkOut(const uint8_t* data, int length, int& transferred, unsigned timeout,
                          const CancelToken* cancel) override
        {
            requests.back().out = true;
            requests.back().data.assign(data, data + length);
            return inner->BulkOut(data, length, transferred, timeout, cancel);
        }
        UsbResult BulkIn(uint8_t* data, int length, int& transferred, unsigned timeout,
                         const CancelToken* cancel) override
        {
            // Recorded after the inner read: on UsbOk only the `transferred` bytes are kept, and
            // on any error the record's data is emptied.
            UsbResult result = inner->BulkIn(data, length, transferred, timeout, cancel);
            requests.back().data.assign(data, data + (result == UsbOk ? transferred : 0));
            return result;
        }
        // Forwarded without being noted, so it adds nothing to `requests`.
        UsbResult GetDeviceId(uint8_t* data, int length, int& transferred, unsigned timeout) override
        {
            return inner->GetDeviceId(data, length, transferred, timeout);
        }
        std::unique_ptr<UsbPrinterPort> inner;
        std::vector<Request>& requests;
    };
    UsbBus& bus_;
};

// Reads four bytes most significant first, e.g. 00 00 10 64 gives 4196; the caller must supply at
// least at+4 bytes.
uint32_t BigEndian(const Bytes& b, std::size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Replays the host's own reading of a clean run to name each request's role.
std::vector<Role> Roles(const std::vector<Request>& requests)
{
    std::vector<Role> roles;
    // The state says what the next read should be: an acknowledgement, the upload reference, or a
    // reply header or announced payload.
    enum { Idle, StartAck, StopAck, Reference, Block, Reply } state = Idle;
    std::vector<Role> pending;  // payloads and chunks announced by the last header
    for (const Request& r : requests) {
        if (r.out) {
            std::string text(r.data.begin(), r.data.end());
            // Whatever its bytes, the write that follows the upload reference read is taken as the
            // block itself.
            if (state == Block) {
                roles.push_back(Role::UploadBlock), state = Idle;
            } else if (text == "\x1bwMAASTART") {
                roles.push_back(Role::StartWrite), state = StartAck;
            } else if (text == "MAA-STOP\n") {
                roles.push_back(Role::StopWrite), state = StopAck;
            } else if (r.data.size() == 9 && text.rfind("#$%", 0) == 0) {
                roles.push_back(Role::UploadHeader), state = Reference;
            } else {
                roles.push_back(Role::ScriptWrite), state = Reply;
            }
            continue;
        }
        // Each start or stop write is followed by exactly one acknowledgement read, and the state
        // then returns to Idle.
        if (state == StartAck || state == StopAck) {
            roles.push_back(state == StartAck ? Role::StartAck : Role::StopAck), state = Idle;
        } else if (state == Reference) {
            roles.push_back(Role::UploadReference), state = Block;
        } else if (!pending.empty()) {
            roles.push_back(pending.front());
            pending.erase(pending.begin());
        } else {
            // Any other read is a reply header; its bytes 0-3, 4-7 and 8-11 give the kind, the
            // size and the signed length.
            roles.push_back(Role::ScriptHeader);
            const Bytes& h = r.data;
            uint32_t kind = BigEndian(h, 0), size = BigEndian(h, 4);
            int32_t length = static_cast<int32_t>(BigEndian(h, 8));
            // A header opening with the bytes 0x23 0x24 0x25 announces one chunk per started 4096
            // bytes, unless its fourth byte is 0xA0; e.g. a size of 4196 gives (4196+4095)/4096 =
            // 2 chunks.
            if (h[0] == 0x23 && h[1] == 0x24 && h[2] == 0x25) {
                if (h[3] != 0xA0)
                    pending.assign((size + 4095) / 4096, Role::Chunk);
            } else if (kind == 0 && length > 0) {
                pending.push_back(Role::TextPayload);
            } else if (kind == 1 && length > 0) {
                pending.push_back(Role::FinalPayload);
            }
        }
    }
    return roles;
}

enum class Fault { Failed, Unplugged, ZeroBytes, ShortRead, TimedOut };
const char* Name(Fault f)
{
    switch (f) {
    case Fault::Failed: return "request fails";
    case Fault::Unplugged: return "unplugged from k on";
    case Fault::ZeroBytes: return "zero-byte reads at k";
    case Fault::ShortRead: return "short read at k";
    case Fault::TimedOut: return "time-out at k";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

// Builds a fault set with only the field for this kind set to k; every other field keeps its
// default.
EmulatorFaults FaultAt(Fault fault, int k)
{
    EmulatorFaults f;
    switch (fault) {
    case Fault::Failed: f.failAt = k; break;
    case Fault::Unplugged: f.unplugFrom = k; break;
    // The zero-byte reads repeat one time more than the link's default limit allows.
    case Fault::ZeroBytes: f.zeroByteAt = k, f.zeroByteRepeats = LinkTimeouts::DefaultZeroByteReadLimit + 1; break;
    case Fault::ShortRead: f.shortReadAt = k; break;
    case Fault::TimedOut: f.timeoutAt = k; break;
    }
    return f;
}

// What a fault at request k does to the action.
enum class Effect {
    None,          // a read-only fault that hit a write
    CleanFailure,  // the request fails and the exchange ends; nothing stale is left to read
    Desync,        // the host reads on, out of step with the reply: only the invariants hold
};

// Failed and unplugged requests always fail cleanly. On a write, only a time-out has an effect. A
// short read always desynchronises the exchange. Zero-byte and timed-out reads fail cleanly,
// except on a chunk.
Effect EffectOf(Fault fault, const Request& request, Role role)
{
    if (fault == Fault::Failed || fault == Fault::Unplugged)
        return Effect::CleanFailure;
    if (request.out)
        return fault == Fault::TimedOut ? Effect::CleanFailure : Effect::None;
    if (fault == Fault::ShortRead)
        return Effect::Desync;
    // A late or empty chunk leaves its data for the next chunk read of the same reply.
    return role == Role::Chunk ? Effect::Desync : Effect::CleanFailure;
}

// One printer, one store, the observing bus: the world of one run.
struct World {
    // Members are built in declaration order, so the printer and the bus exist before the observer
    // wraps the bus, and the link, session and queries are built on them in turn.
    explicit World(const EmulatorConfig& config) : printer(config), observer(bus), link(observer, Diagnostics::Silent()),
                                                   session(link), queries(session, store)
    {
        // Set only after `session` is built, so each device search can sample its status text.
        observer.session = &session;
        bus.Attach(printer);
    }
    PrinterEmulator printer;
    EmulatedUsbBus bus;
    ParameterStore store;
    ObservingBus observer;
    PipeTransport link;
    MaaSession session;
    InformationQueries queries;
};

// One user action: `prepare` seeds the store, `run` drives the printer, and `checkStore` compares
// the faulted world's store against the clean run at request k.
struct Action {
    const char* name;
    std::function<void(World&)> prepare;  // store contents before the action
    std::function<void(World&)> run;
    std::function<void(const World& clean, const World& faulted, const std::vector<Role>& roles, int k, Fault fault,
                       Effect effect)>
        checkStore;
};

// The same config is built for the clean run, for each faulted run and for the reset, so their
// traffic and store contents can be compared one to one.
EmulatorConfig PrinterData()
{
    EmulatorConfig config = DemoPrinterConfig();
    // 4196 bytes is 4096 + 100, so the block arrives in two chunks, the second one holding 100
    // bytes.
    config.block.resize(4196);  // two chunks, the last one short enough to be kept
    for (auto& report : config.reports)
        report.resize(3);
    // The second line of the second report becomes a bare newline.
    config.reports[1][1] = "\n";
    config.transferReference = 0x1234;
    return config;
}

// The "old" lines, the 0x77 fill and the length 9 are the markers that CheckReadStore looks for
// when a command failed or a chunk was lost.
void PrepareOldReadings(World& w)
{
    w.store.deviceId = PrinterData().deviceId;
    w.store.systemData = w.store.networkConfigData = w.store.suppliesData = w.store.errorLogData = {"old"};
    w.store.parameterBlock.fill(0x77);
    w.store.parameterBlockLength = 9;
}

// True for any role that belongs to a script command's exchange, as opposed to the start and stop
// framing and the three upload roles.
bool ScriptRole(Role role)
{
    return role == Role::ScriptWrite || role == Role::ScriptHeader || role == Role::TextPayload ||
           role == Role::FinalPayload || role == Role::Chunk;
}

// Which of the eight read commands (3 parameters, 4 reports, the block) request k belongs to; -1 before the first.
int CommandAt(const std::vector<Role>& roles, int k)
{
    // Counts the ScriptWrite requests up to and including k, starting from -1; e.g. roles
    // StartWrite, StartAck, ScriptWrite, ScriptHeader at k=3 give 0, the first command.
    int command = -1;
    for (int i = 0; i <= k; ++i)
        command += roles[static_cast<std::size_t>(i)] == Role::ScriptWrite ? 1 : 0;
    return command;
}

void CheckReadStore(const World& clean, const World& faulted, const std::vector<Role>& roles, int k, Fault fault,
                    Effect effect)
{
    const ParameterStore& s = faulted.store;
    const ParameterStore& c = clean.store;
    // Holds after any fault, even a desynchronised one.
    EXPECT_LE(s.parameterBlockLength, 259u);
    EXPECT_EQ(s.deviceId, c.deviceId);
    using Text = std::string ParameterStore::*;
    using Flag = bool ParameterStore::*;
    const std::pair<Text, Flag> parameters[] = {{&ParameterStore::ipAddress, &ParameterStore::ipAddressValid},
                                                {&ParameterStore::gateway, &ParameterStore::gatewayValid},
                                                {&ParameterStore::serialNumber, &ParameterStore::serialNumberValid}};
    LineList ParameterStore::* const reports[] = {&ParameterStore::systemData, &ParameterStore::networkConfigData,
                                                  &ParameterStore::suppliesData, &ParameterStore::errorLogData};
    // The validity flags must stay 0 or 1 whatever the fault.
    for (auto [text, flag] : parameters)
        EXPECT_TRUE(s.*flag == 0 || s.*flag == 1);
    // A desynchronised run is checked only for the invariants above.
    if (effect == Effect::Desync)
        return;

    Role role = roles[static_cast<std::size_t>(k)];
    int hit = CommandAt(roles, k);
    bool beforeCommands = hit < 0;
    // A fault on a chunk read does not count as the command's own failure, so the block check
    // below accepts either the old block or the new one.
    bool hitsCommand = ScriptRole(role) && role != Role::Chunk;
    for (int command = 0; command < 8; ++command) {
        // Unplugged, every command from the hit one on fails; before the first command,
        // all of them (unless the hit was the closing stop).
        bool unpluggedHere = fault == Fault::Unplugged &&
                             (beforeCommands ? role != Role::StopWrite && role != Role::StopAck : command >= hit);
        // A command counts as failed only on a clean failure, and only when it is the command hit
        // or an unplug reached it.
        bool failed = effect == Effect::CleanFailure && ((hitsCommand && command == hit) || unpluggedHere);
        SCOPED_TRACE("command " + std::to_string(command) + (failed ? " failed" : " succeeded"));
        if (command < 3) {
            auto [text, flag] = parameters[command];
            EXPECT_EQ(s.*text, failed ? std::string("FALSE") : c.*text);
            EXPECT_EQ(s.*flag, failed ? 0 : c.*flag);
        } else if (command < 7) {
            EXPECT_EQ(s.*reports[command - 3], failed ? LineList{"old"} : c.*reports[command - 3]);
        } else {
            // "As before" means the prepared marker (length 9, first byte 0x77); "as read" means
            // identical to the clean run's block.
            bool asBefore = s.parameterBlockLength == 9 && s.parameterBlock[0] == 0x77;
            bool asRead = s.parameterBlockLength == c.parameterBlockLength && s.parameterBlock == c.parameterBlock;
            if (!failed && role != Role::Chunk)
                EXPECT_TRUE(asRead);
            else
                EXPECT_TRUE(asBefore || asRead);
        }
    }
}

// Sends must leave the store exactly as PrepareSettingsAndBlock left it.
void CheckStoreUntouched(const World&, const World& faulted, const std::vector<Role>&, int, Fault, Effect)
{
    const ParameterStore& s = faulted.store;
    EXPECT_EQ(s.serialNumber, "kept");
    EXPECT_EQ(s.parameterBlockLength, 200u);
    EXPECT_EQ(s.systemData, LineList{"old"});
}

// Seeds distinctive values (serial "kept", block bytes 0..199, length 200) that
// CheckStoreUntouched compares after a send.
void PrepareSettingsAndBlock(World& w)
{
    w.store.serialNumber = "kept";
    w.store.systemData = {"old"};
    w.store.parameterBlockLength = 200;
    for (std::size_t i = 0; i < 200; ++i)
        w.store.parameterBlock[i] = uint8_t(i);
}

// Both reads share the read check, and both sends share the untouched-store check.
const Action Actions[] = {
    {"start-up read", PrepareOldReadings, [](World& w) { w.queries.ReadAtStartup(); }, CheckReadStore},
    {"refresh", PrepareOldReadings, [](World& w) { w.queries.ReadOnRefresh(); }, CheckReadStore},
    {"direct setting send", PrepareSettingsAndBlock,
     [](World& w) { SendDirectSettings(w.session, DirectSettings{"SN-NEW", "10.1.2.3", "10.1.2.1"}); },
     CheckStoreUntouched},
    {"backup send", PrepareSettingsAndBlock, [](World& w) { SendParameterBlock(w.session, w.store); }, CheckStoreUntouched},
};
}  // namespace

TEST(FaultMatrix, EveryActionSurvivesEveryFaultAtEveryRequest)
{
    int runs = 0;
    for (const Action& action : Actions) {
        World clean(PrinterData());
        action.prepare(clean);
        action.run(clean);
        // The clean run fixes how many requests there are to fault and, in `inBytes`, the total
        // bytes read, which caps a desynchronised run.
        const std::size_t requestCount = clean.observer.requests.size();
        const std::vector<Role> roles = Roles(clean.observer.requests);
        ASSERT_EQ(roles.size(), requestCount) << action.name;
        std::size_t inBytes = 0;
        for (const Request& r : clean.observer.requests)
            inBytes += r.out ? 0 : r.data.size();
        // The matrix is meaningful only if the unfaulted action left no "===" failure text.
        ASSERT_EQ(clean.session.StatusText().find("==="), std::string::npos) << action.name << ": clean run failed";

        for (Fault fault : {Fault::Failed, Fault::Unplugged, Fault::ZeroBytes, Fault::ShortRead, Fault::TimedOut}) {
            for (std::size_t k = 0; k < requestCount; ++k) {
                SCOPED_TRACE(std::string(action.name) + ", " + Name(fault) + ", k=" + std::to_string(k));
                ++runs;
                World w(PrinterData());
                action.prepare(w);
                w.printer.SetFaults(FaultAt(fault, static_cast<int>(k)));
                action.run(w);

                // Terminates within its budget: every extra request of a desynchronised
                // reply consumes at least one byte the printer sent, and each is bounded by its time-out.
                EXPECT_LE(w.observer.requests.size(), requestCount + inBytes);

                Effect effect = EffectOf(fault, clean.observer.requests[k], roles[k]);
                if (effect == Effect::CleanFailure) {
                    // The status is taken when the request after k begins its search, so later
                    // steps cannot overwrite it; if k was the last request, the final status is
                    // used.
                    std::string after = k + 1 < w.observer.messageAtSearch.size() ? w.observer.messageAtSearch[k + 1]
                                                                                   : w.session.StatusText();
                    EXPECT_EQ(after, FailureText.at(roles[k]));
                }
                action.checkStore(clean, w, roles, static_cast<int>(k), fault, effect);

                // The same action, the fault gone, succeeds again.
                w.printer.SetFaults({});
                w.printer.ClearLog();
                // Resets the emulator's data to the same config, so the rerun's traffic can match
                // the clean count.
                EmulatorConfig fresh = PrinterData();
                w.printer.SetConfig(fresh);
                w.observer.requests.clear();
                w.observer.messageAtSearch.clear();
                // After an unplug the device counts as gone, so this run stops here without a
                // rerun.
                if (fault == Fault::Unplugged) {
                    // Plugged in again: a new device.
                    continue;
                }
                action.run(w);
                // The rerun must issue exactly the clean run's number of requests, with no
                // leftover state from the fault.
                EXPECT_EQ(w.observer.requests.size(), requestCount);
                EXPECT_EQ(w.session.StatusText().find("==="), std::string::npos) << w.session.StatusText();
            }
        }
    }
    // Reports the number of faulted runs as a test property and on standard output.
    RecordProperty("runs", runs);
    std::printf("fault matrix: %d runs\n", runs);
}
