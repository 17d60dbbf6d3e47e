#pragma once
// One module's voice on the printer's service protocol: session framing,
// script command exchange (with the printer-to-host data block) and the
// host-to-printer upload of the parameter block.
#include <cstdint>
#include <string>
#include <string_view>

#include "link/PipeTransport.h"
#include "maa/WireFormat.h"
#include "store/ParameterStore.h"

namespace vantrel::link {
class PipeTransport;
}  // namespace vantrel::link

namespace vantrel::maa {

// 12-byte reply record header, already converted to host order.
struct ReplyHeader {
    uint8_t raw[12] = {};
    uint32_t kind = 0;
    uint32_t size = 0;
    int32_t length = 0;

    bool IsTransferMarker() const { return maa::StartsWithTransferMarker(raw); }
    uint8_t MarkerSubKind() const { return raw[3]; }
};

inline constexpr uint32_t TextRecord = 0;
inline constexpr uint32_t FinalRecord = 1;
// A reply payload longer than this is refused instead of allocated.
inline constexpr int32_t MaxPayloadLength = 1 << 20;
// All text records of one reply together; a printer that streams more is cut off.
inline constexpr std::size_t MaxReplyBytes = 256u << 20;
// Records of one reply (any kind); bounds a printer that never sends the final record.
inline constexpr std::size_t MaxReplyRecords = 4u << 20;

inline constexpr const char* FailedReply = "FALSE";

inline constexpr const char* HeaderWriteFail = "\r\n === Header Command Write Fail!!! ===  ";
inline constexpr const char* StartAckFail = "\r\n === Not complete ERROR(1)!!! ===  ";
inline constexpr const char* TailWriteFail = "\r\n === Tail Command Write Fail!!! ===  ";
inline constexpr const char* StopAckFail = "\r\n === Not complete ERROR(2)!!! ===  ";
inline constexpr const char* ScriptWriteFail = "\r\n === Write fail to send script file ===  ";
inline constexpr const char* ResponseReadFail = "\r\n === Read fail response of script file  ===  ";
inline constexpr const char* TextPayloadFail = "\r\n === Not complete MAAResp(1)!!! ===  ";
inline constexpr const char* FinalPayloadFail = "\r\n === Not complete MAAResp(2)!!! ===  ";
inline constexpr const char* T2HReadError = "\r\n ========= T2H File Read Error ==========";
inline constexpr const char* FileCommandWriteFail = "\r\n === File Command Write Fail!!! ===  ";
inline constexpr const char* SendMaaCommandFail = "\r\n === Not complete ERROR(SendMAACommand)!!! ===  ";
inline constexpr const char* H2TWriteError = "\r\n ========= H2T FileWrite Error ==========";
inline constexpr const char* CommandWriteFail = link::CommandWriteFailText;
inline constexpr const char* ReadError3 = link::ReadNotCompleteText;

class MaaSession {
public:
    static constexpr std::size_t CommandBufferSize = 1032;

    // maxReplyBytes: the bound on all text records of one reply together;
    // maxReplyRecords: the bound on the records of one reply.
    MaaSession(link::PipeTransport& link, store::ParameterStore& store, std::size_t maxReplyBytes = maa::MaxReplyBytes,
               std::size_t maxReplyRecords = maa::MaxReplyRecords);

    // Copies `text` into CommandBuffer from its first byte with a line feed in
    // place of the terminating zero; returns text length + 1, or 0 when the
    // command does not fit (nothing is then sent by the callers).
    int32_t ComposeCommand(std::string_view text);

    int32_t MAAStart();
    int32_t MAAStop();

    std::string SendScript(int32_t length);
    int32_t SendScriptLines(store::LineList& destination, int32_t length);
    void T2HFileRead(uint32_t size);

    int32_t SendMAACommand();
    void H2TFileWrite();
    static void FormatTransferArguments(char* commandBuffer, int32_t& counter, int32_t transferReference,
                                        uint32_t blockLength);
    void H2TTransfer(int32_t& counter);

    char CommandBuffer[CommandBufferSize] = {};

    link::PipeTransport& Link() const { return link_; }
    // Told of every line a report has read so far, while set.
    link::ActionProgress* progress = nullptr;
    // Told of every failure (its text, as MaaMessage receives it, and its
    // cause), while set.
    link::OutcomeRecorder* recorder = nullptr;

private:
    enum class ReplyMode { Single, Lines };
    // Writes a start header or stop tail and reads its acknowledgement.
    int32_t Frame(const char* bytes, int32_t count, const char* writeFailure, const char* ackFailure);
    // The receive loop shared by SendScript and SendScriptLines; false on failure.
    bool Exchange(int32_t length, ReplyMode mode, store::LineList* lines);
    bool ReadPayload(int32_t length, std::string& text, link::FailureCause& cause);

    void Fail(const char* text, const link::FailureCause& cause);
    // A failure of the protocol's own bounds, without a failed request.
    void FailReply(const char* text, const std::string& detail);

    link::PipeTransport& link_;
    store::ParameterStore& store_;
    std::size_t maxReplyBytes_;
    std::size_t maxReplyRecords_;
};

// Step texts of every action's first and last step.
inline constexpr const char* OpeningSessionStep = "Opening the printer's session";
inline constexpr const char* ClosingSessionStep = "Closing the printer's session";

// One action on the session: its steps go to the context's progress and to
// the outcome's record, the session's failures to the record, while this
// lives. Finish gives the outcome.
class SessionAction {
public:
    SessionAction(MaaSession& session, const link::ActionContext& context, int steps);
    ~SessionAction();
    SessionAction(const SessionAction&) = delete;
    SessionAction& operator=(const SessionAction&) = delete;

    // Step `name` begins (a send step names the setting it carries).
    void Next(const std::string& name, const char* setting = nullptr);
    // False once a step has failed and the context asks to stop at the first failure.
    bool Going() const { return !(context_.stopAtFirstFailure && record_.HasFailed()); }
    // Closes the printer's session with the stop tail, unless the action
    // stopped at a failure that left no printer to talk to (gone, or busy
    // with a job, another program or another machine).
    int32_t Close();
    // The outcome. A failed action gives its claims back first: a printer
    // whose removal lagged its failed transfers is then named gone.
    link::ActionOutcome Finish();

private:
    MaaSession& session_;
    link::ActionContext context_;
    link::ActionSteps steps_;
    link::OutcomeRecorder record_;
    link::ActionProgress* outerProgress_;
    link::OutcomeRecorder* outerRecorder_;
    bool cancelled_ = false;  // cancelled before the session's close (Close notes it)
};

}  // namespace vantrel::maa
