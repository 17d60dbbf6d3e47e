#pragma once
// One module's voice on the printer's service protocol: the session frames,
// script commands and their replies (with the printer-to-host data block),
// and the host-to-printer upload of the parameter block. Commands go out as
// values, whole; replies come back as values. The session knows the link,
// never the program's store.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/ActionControl.h"
#include "link/ActionOutcome.h"
#include "link/PipeTransport.h"
#include "maa/WireFormat.h"
#include "store/ParameterStore.h"

namespace vantrel::maa {

inline constexpr uint32_t TextRecord = 0;
inline constexpr uint32_t FinalRecord = 1;
// A reply payload longer than this is refused instead of allocated.
inline constexpr int32_t MaxPayloadLength = 1 << 20;
// All text records of one reply together; a printer that streams more is cut off.
inline constexpr std::size_t MaxReplyBytes = 256u << 20;
// Records of one reply (any kind); bounds a printer that never sends the final record.
inline constexpr std::size_t MaxReplyRecords = 4u << 20;
// The longest command line the printer takes, its line feed included.
inline constexpr std::size_t MaxCommandBytes = 1032;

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

// One line of the printer's script language. On the wire it is the text and
// a line feed.
class ScriptCommand {
public:
    explicit ScriptCommand(std::string text) : text_(std::move(text)) {}
    // Flash_Vantrel_Tool("<key>",0,"<value>"), the value inserted unchanged.
    static ScriptCommand Flash(const std::string& key, const std::string& value);
    // The command that names an uploaded parameter block: the printer's
    // reference for the upload and the block's length.
    static ScriptCommand WriteBlock(int32_t reference, uint32_t length);

    const std::string& Text() const { return text_; }
    std::string WireBytes() const { return text_ + '\n'; }
    // What the session's status text shows of it: up to its first ")".
    std::string Echo() const;

private:
    std::string text_;
};

// The printer's answer to one script command.
struct Reply {
    bool ok = false;
    // The last text the reply gave ("TRUE", a value, a report's last line),
    // the command's echo when it gave none; "FALSE" when the exchange failed.
    std::string text;
    // Each text record of a report, in order.
    std::vector<std::string> lines;
    // The last data block the reply carried that fits the parameter block's
    // room (shorter than store::ParameterStore::ParameterBlockCapacity).
    std::optional<std::vector<uint8_t>> block;
};

// The parameter block to upload: `length` is the length the printer is
// told; the bytes sent are the first `length` of `bytes`, at most its size.
struct BlockUpload {
    std::span<const uint8_t> bytes;
    uint32_t length = 0;
};

class MaaSession {
public:
    // maxReplyBytes: the bound on all text records of one reply together;
    // maxReplyRecords: the bound on the records of one reply.
    explicit MaaSession(link::PipeTransport& link, std::size_t maxReplyBytes = maa::MaxReplyBytes,
                        std::size_t maxReplyRecords = maa::MaxReplyRecords);

    // The session frames: the start header or the stop tail and its
    // acknowledgement. False when either failed.
    bool Start();
    bool Stop();

    // One command and its reply; a report's lines are kept when `lines`.
    enum class ReplyShape { Single, Lines };
    Reply Ask(const ScriptCommand& command, ReplyShape shape = ReplyShape::Single);
    // The file command, the block, then the command that names it; its reply.
    Reply Upload(const BlockUpload& upload);

    // The session's status text: the last echo, reply text or failure text.
    const std::string& StatusText() const { return status_; }
    link::PipeTransport& Link() const { return link_; }

    // Who hears of every report line read and of every failure (its text and
    // cause); null: nobody. Gives the previous ones back.
    struct Observers {
        link::ActionProgress* progress = nullptr;
        link::OutcomeRecorder* recorder = nullptr;
    };
    Observers Observe(Observers observers);

private:
    bool Frame(const char* bytes, int32_t count, const char* writeFailure, const char* ackFailure);
    bool Exchange(const ScriptCommand& command, ReplyShape shape, Reply& reply);
    bool ReadPayload(int32_t length, std::string& text, link::FailureCause& cause);
    void ReadBlock(uint32_t size, Reply& reply);
    // The printer's reference for the upload, 0 when the file command failed.
    int32_t AnnounceBlock(uint32_t length);

    void Fail(const char* text, const link::FailureCause& cause);
    // A failure of the protocol's own bounds, without a failed request.
    void FailReply(const char* text, const std::string& detail);

    link::PipeTransport& link_;
    std::size_t maxReplyBytes_;
    std::size_t maxReplyRecords_;
    std::string status_;
    Observers observers_;
};

// Step texts of every action's first and last step.
inline constexpr const char* OpeningSessionStep = "Opening the printer's session";
inline constexpr const char* ClosingSessionStep = "Closing the printer's session";

// One step of a session action: its name, what it carries to the printer
// (a setting's name, or null for the session's own frames), whether a
// request of it failed, and whether it never began because the action had
// ended before it.
struct ActionStep {
    std::string name;
    const char* carries = nullptr;
    bool failed = false;
    bool skipped = false;
};

// One action on the session, from the claim to the outcome: while it lives
// the claims it makes are kept (and given back at its end), its steps go to
// the context's progress and to the outcome's record, the session's failures
// to the record.
//
// A session whose start was refused because the printer is busy (a job,
// another program or another machine holds it) was never opened: the action
// ends there, whatever the context asks. No step begins after it and no stop
// tail goes out, even where a later request would find the printer free, so
// that nothing reaches the printer outside a session and the refusal comes
// back at once. Where the session did open, a failed step stops the action
// only when the context asks for that (stopAtFirstFailure).
class SessionAction {
public:
    // The steps between the session's opening and closing, which it adds.
    static constexpr int FramingSteps = 2;
    SessionAction(MaaSession& session, const link::ActionContext& context, int innerSteps);
    ~SessionAction();
    SessionAction(const SessionAction&) = delete;
    SessionAction& operator=(const SessionAction&) = delete;

    // The first step: the session's start frame.
    void Open();
    // Step `name` begins (a send step names what it carries); false, with
    // nothing begun (the step is kept as skipped), once the action has ended:
    // at its first failure where the context asks for that, or at a start
    // refused as busy.
    bool Step(const std::string& name, const char* carries = nullptr);
    // Closes the printer's session with the stop tail (unless the action
    // stopped at a failure that left no printer to talk to: gone, or busy
    // with a job, another program or another machine) and gives the outcome.
    // A failed action gives its claims back first: a printer whose removal
    // lagged its failed transfers is then named gone.
    link::ActionOutcome Close();

    MaaSession& Session() const { return session_; }
    // Every step asked for so far, in order, those skipped among them.
    const std::vector<ActionStep>& Steps() const { return steps_; }

private:
    void Next(const std::string& name, const char* carries = nullptr);
    // The current step failed when a failure came after its start.
    void EndStep();
    bool Going() const { return !refusedAsBusy_ && !(context_.stopAtFirstFailure && record_.HasFailed()); }

    link::UsbActionScope scope_;
    MaaSession& session_;
    link::ActionContext context_;
    link::ActionSteps progressSteps_;
    link::OutcomeRecorder record_;
    MaaSession::Observers outer_;
    std::vector<ActionStep> steps_;
    int failuresBeforeStep_ = 0;
    bool refusedAsBusy_ = false;
};

}  // namespace vantrel::maa
