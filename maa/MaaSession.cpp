/*
 * Carries script commands and parameter blocks over the pipe link and turns the printer's record
 * stream into Reply values. Start and Stop each write a frame and read its 8-byte acknowledgement.
 * Ask writes one command line, then reads 12-byte record headers until a final record, reading any
 * announced data block on the way. Each failure replaces the status text and goes to the recorder
 * observer. SessionAction puts its own progress and record in as the session's observers while it
 * lives, restores the earlier ones when destroyed, and marks a step failed when the record's
 * failure count grew during it.
 */
#include "maa/MaaSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace vantrel::maa {

using link::ActionContext;
using link::FailureCause;
using link::PipeTransport;

namespace {
// A block whose chunks fail this many times in a row is abandoned: the printer is gone.
constexpr int MaxConsecutiveChunkFailures = 3;
// The acknowledgement of a session frame, read and not examined.
constexpr int32_t FrameAckSize = 8;

// A reply record's 12-byte header, in host order.
struct RecordHeader {
    uint8_t raw[RecordHeaderSize] = {};
    uint32_t kind = 0;
    uint32_t size = 0;
    int32_t length = 0;

    // Each field is big-endian on the wire; length is reinterpreted as signed, so an announced
    // length with its top bit set comes out negative and a text record refuses it.
    void Decode()
    {
        kind = BigEndian32(raw);
        size = BigEndian32(raw + 4);
        length = static_cast<int32_t>(BigEndian32(raw + 8));
    }
    // Both look at the raw bytes rather than the decoded kind, so a marker is recognised before
    // kind is consulted.
    bool IsTransferMarker() const { return StartsWithTransferMarker(raw); }
    uint8_t MarkerSubKind() const { return raw[3]; }
};
}  // namespace

// Key and value are inserted without escaping: Flash("A","1") gives Flash_Vantrel_Tool("A",0,"1").
ScriptCommand ScriptCommand::Flash(const std::string& key, const std::string& value)
{
    return ScriptCommand("Flash_Vantrel_Tool(\"" + key + "\",0,\"" + value + "\")");
}

// For reference 7 and length 300 the text is "GhostWrite( 7 , 300 ,B)".
ScriptCommand ScriptCommand::WriteBlock(int32_t reference, uint32_t length)
{
    char arguments[64];
    std::snprintf(arguments, sizeof arguments, " %ld , %ld ,B)", static_cast<long>(reference),
                  static_cast<long>(length));
    return ScriptCommand(std::string("GhostWrite(") + arguments);
}

// For "GhostWrite( 7 , 300 ,B) rest" the echo is "GhostWrite( 7 , 300 ,B)".
std::string ScriptCommand::Echo() const
{
    // Up to the first ")" (a command without one whole), and no further than a zero byte.
    std::string echo = text_.substr(0, text_.find(')') == std::string::npos ? text_.size() : text_.find(')') + 1);
    return echo.substr(0, echo.find('\0'));
}

MaaSession::MaaSession(PipeTransport& link, std::size_t maxReplyBytes, std::size_t maxReplyRecords)
    : link_(link), maxReplyBytes_(maxReplyBytes), maxReplyRecords_(maxReplyRecords)
{
}

// Swapping and returning the old pair lets SessionAction restore exactly what it replaced.
MaaSession::Observers MaaSession::Observe(Observers observers)
{
    return std::exchange(observers_, observers);
}

void MaaSession::Fail(const char* text, const FailureCause& cause)
{
    status_ = text;
    if (observers_.recorder)
        observers_.recorder->Failed(text, cause);
}

void MaaSession::FailReply(const char* text, const std::string& detail)
{
    Fail(text, FailureCause::Reply(detail));
}

// The acknowledgement's bytes are read only to consume them; a failed write skips the read.
bool MaaSession::Frame(const char* bytes, int32_t count, const char* writeFailure, const char* ackFailure)
{
    FailureCause cause;
    if (!link_.WritePipe(bytes, count, &cause)) {
        Fail(writeFailure, cause);
        return false;
    }
    uint8_t acknowledgement[FrameAckSize];
    if (!link_.ReadPipe(acknowledgement, FrameAckSize, &cause)) {
        Fail(ackFailure, cause);
        return false;
    }
    return true;
}

bool MaaSession::Start()
{
    // The count leaves out the array's last byte, the terminator of a character array.
    return Frame(StartHeader, sizeof StartHeader - 1, HeaderWriteFail, StartAckFail);
}

bool MaaSession::Stop()
{
    // The guard is built before the stop frame and destroyed after it, whatever the frame's
    // result.
    PipeTransport::CloseAfterCancel close(link_);
    return Frame(StopTail, sizeof StopTail - 1, TailWriteFail, StopAckFail);
}

// On success the text is the last status: the echo, the last text record or the final payload. On
// failure lines are cleared but any block already read stays in the reply.
Reply MaaSession::Ask(const ScriptCommand& command, ReplyShape shape)
{
    Reply reply;
    reply.ok = Exchange(command, shape, reply);
    reply.text = reply.ok ? status_ : FailedReply;
    if (!reply.ok)
        reply.lines.clear();
    return reply;
}

// The buffer is one byte longer and zero-filled, so the text stops at the first zero byte: 5 bytes
// "OK\0\0\0" give "OK". Callers guarantee length is 0 to MaxPayloadLength.
bool MaaSession::ReadPayload(int32_t length, std::string& text, FailureCause& cause)
{
    std::vector<char> payload(static_cast<std::size_t>(length) + 1, '\0');
    if (!link_.ReadPipe(payload.data(), length, &cause))
        return false;
    text.assign(payload.data(), strnlen(payload.data(), static_cast<std::size_t>(length)));
    return true;
}

bool MaaSession::Exchange(const ScriptCommand& command, ReplyShape shape, Reply& reply)
{
    const std::string bytes = command.WireBytes();
    if (bytes.size() > MaxCommandBytes) {
        FailReply(ScriptWriteFail, "the command does not fit the command buffer");
        return false;
    }
    FailureCause cause;
    if (!link_.WritePipe(bytes.data(), static_cast<int32_t>(bytes.size()), &cause)) {
        Fail(ScriptWriteFail, cause);
        return false;
    }
    // The echo is the status until some reply text replaces it, so a reply without text reports
    // the command.
    status_ = "\r\n*Command*: " + command.Echo();

    const bool keepLines = shape == ReplyShape::Lines;
    RecordHeader header;
    std::size_t records = 0;
    std::size_t collected = 0;
    for (;;) {
        // Every header counts, markers and empty records included; the read of header
        // maxReplyRecords_+1 is refused before it happens.
        if (++records > maxReplyRecords_) {
            FailReply(ResponseReadFail, "a reply of more records than the bound, without its final record");
            return false;
        }
        if (!link_.ReadPipe(header.raw, sizeof header.raw, &cause)) {
            Fail(ResponseReadFail, cause);
            return false;
        }
        header.Decode();

        // A failed block read records a failure, but the exchange still goes on to the next
        // header, and a reply whose later reads succeed stays ok.
        if (header.IsTransferMarker()) {
            if (header.MarkerSubKind() != EndOfTransfer)
                ReadBlock(header.size, reply);
            continue;
        }
        if (header.kind == TextRecord) {
            // An empty text record neither changes the status nor adds a line.
            if (header.length == 0)
                continue;
            std::string text;
            if (header.length < 0 || header.length > MaxPayloadLength) {
                FailReply(TextPayloadFail, "a text record announcing " + std::to_string(header.length) + " bytes");
                return false;
            }
            if (collected + static_cast<std::size_t>(header.length) > maxReplyBytes_) {
                FailReply(TextPayloadFail, "a reply of more text than the bound");
                return false;
            }
            if (!ReadPayload(header.length, text, cause)) {
                Fail(TextPayloadFail, cause);
                return false;
            }
            collected += static_cast<std::size_t>(header.length);
            // A text beginning with a line feed is kept only as "\r\n" in Lines shape; in Single
            // shape it becomes the status as it is.
            if (keepLines && !text.empty() && text[0] == '\n') {
                status_ = "\r\n";
                reply.lines.push_back("\r\n");
            } else {
                status_ = text;
                if (keepLines)
                    reply.lines.push_back(std::move(text));
            }
            if (keepLines && observers_.progress)
                observers_.progress->LinesRead(reply.lines.size());
            continue;
        }
        if (header.kind == FinalRecord) {
            // A final record with zero or negative length ends the reply with no payload read. In
            // Lines shape a final text beginning with a line feed is dropped and leaves the status
            // as it was.
            if (header.length > 0) {
                std::string text;
                if (header.length > MaxPayloadLength) {
                    FailReply(FinalPayloadFail, "a final record announcing " + std::to_string(header.length) + " bytes");
                    return false;
                }
                if (!ReadPayload(header.length, text, cause)) {
                    Fail(FinalPayloadFail, cause);
                    return false;
                }
                if (!keepLines) {
                    status_ = std::move(text);
                } else if (text.empty() || text[0] != '\n') {
                    status_ = text;
                    reply.lines.push_back(std::move(text));
                }
            }
            return true;
        }
        // Any other kind: ignored, no payload.
    }
}

void MaaSession::ReadBlock(uint32_t size, Reply& reply)
{
    // Every announced block is read to its end, whatever its size, so that the
    // next header read is a header again. The scratch buffer is one chunk at
    // most: the chunks of a large block are read and dropped, and only a last
    // chunk shorter than the parameter block's room is kept (the chunk rule).
    uint32_t chunk = std::min<uint32_t>(size, ChunkSize);
    // A block of size 0 reads nothing. For a size of 2·ChunkSize+100 the reads are ChunkSize,
    // ChunkSize, then 100.
    std::vector<uint8_t> scratch(chunk);
    int failuresInRow = 0;
    FailureCause cause;
    while (size > 0) {
        if (link_.ReadPipe(scratch.data(), static_cast<int32_t>(chunk), &cause)) {
            failuresInRow = 0;
            // Each kept chunk replaces the previous one, so the block is the last short chunk.
            if (chunk < store::ParameterStore::ParameterBlockCapacity)
                reply.block.emplace(scratch.begin(), scratch.begin() + chunk);
        } else {
            Fail(T2HReadError, cause);
            if (++failuresInRow >= MaxConsecutiveChunkFailures)
                return;
        }
        // A failed read is still counted as read, so the loop ends; after three failures in a row
        // the rest of the block stays unread.
        size -= chunk;
        if (size < ChunkSize)
            chunk = size;
    }
}

int32_t MaaSession::AnnounceBlock(uint32_t length)
{
    uint8_t header[FileCommandSize] = {TransferMarker[0], TransferMarker[1], TransferMarker[2], FileCommand, 0, 0, 0, 0,
                                       FileCommandEnd};
    // For length 300, bytes 4 to 7 are 00 00 01 2C.
    PutBigEndian32(header + 4, length);
    FailureCause cause;
    if (!link_.WritePipe(header, sizeof header, &cause)) {
        Fail(FileCommandWriteFail, cause);
        return 0;
    }
    uint8_t answer[4] = {};
    if (!link_.ReadPipe(answer, sizeof answer, &cause)) {
        Fail(SendMaaCommandFail, cause);
        return 0;
    }
    return static_cast<int32_t>(BigEndian32(answer));
}

// A failed announcement or write does not stop the upload: the naming command still goes out, with
// reference 0 when the announcement failed.
Reply MaaSession::Upload(const BlockUpload& upload)
{
    const int32_t reference = AnnounceBlock(upload.length);
    const std::size_t count = std::min<std::size_t>(upload.length, upload.bytes.size());
    FailureCause cause;
    if (!link_.WritePipe(upload.bytes.data(), static_cast<int32_t>(count), &cause))
        Fail(H2TWriteError, cause);
    return Ask(ScriptCommand::WriteBlock(reference, upload.length));
}

// The record is declared before outer_, so &record_ names a built member when the session's
// observers are swapped; the progress counts the two framing steps as well.
SessionAction::SessionAction(MaaSession& session, const ActionContext& context, int innerSteps)
    : scope_(session.Link().Bus(), context.cancel),
      session_(session),
      context_(context),
      progressSteps_(context, innerSteps + FramingSteps),
      outer_(session.Observe({context.progress, &record_}))
{
}

// Without this the session would keep pointing at this action's record after it is destroyed.
SessionAction::~SessionAction()
{
    session_.Observe(outer_);
}

// A failure recorded during the step, even one that did not end the action, marks the step failed.
void SessionAction::EndStep()
{
    if (!steps_.empty() && record_.Failures() > failuresBeforeStep_)
        steps_.back().failed = true;
    failuresBeforeStep_ = record_.Failures();
}

void SessionAction::Next(const std::string& name, const char* carries)
{
    EndStep();
    progressSteps_.Next(name);
    record_.Step(name);
    steps_.push_back({name, carries, false});
}

void SessionAction::Open()
{
    Next(OpeningSessionStep);
    // The start's failure, if any, is the action's first: its cause tells a busy refusal.
    refusedAsBusy_ = !session_.Start() && record_.FirstCause().PrinterBusy();
}

// A skipped step still closes the previous step's failure count and is kept with failed false and
// skipped true.
bool SessionAction::Step(const std::string& name, const char* carries)
{
    if (!Going()) {
        EndStep();
        steps_.push_back({name, carries, false, true});
        return false;
    }
    Next(name, carries);
    return true;
}

link::ActionOutcome SessionAction::Close()
{
    Next(ClosingSessionStep);
    // Cancellation is read before the stop frame goes out.
    const bool cancelled = context_.Cancelled();
    // Nothing to close where the printer is gone, or where the session's
    // start was refused as busy (no session was opened).
    if (Going() || !(record_.FirstCause().PrinterGone() || record_.FirstCause().PrinterBusy()))
        session_.Stop();
    EndStep();
    // Claims are given back early only on a failed action; a missing device found there turns the
    // outcome into gone.
    if (record_.HasFailed() && session_.Link().Bus().ReleaseHeldClaims() == link::UsbErrorNoDevice)
        record_.FoundGoneAtRelease({});
    return record_.Finish(cancelled);
}

}  // namespace vantrel::maa
