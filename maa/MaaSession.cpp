#include "maa/MaaSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "link/PipeTransport.h"

namespace vantrel::maa {

using link::ActionContext;
using link::FailureCause;
using link::PipeTransport;
using store::LineList;
using store::ParameterStore;

namespace {
using maa::BigEndian32;
using maa::PutBigEndian32;

// A block whose chunks fail this many times in a row is abandoned: the printer is gone.
constexpr int MaxConsecutiveChunkFailures = 3;
}  // namespace

MaaSession::MaaSession(PipeTransport& link, ParameterStore& store, std::size_t maxReplyBytes,
                       std::size_t maxReplyRecords)
    : link_(link), store_(store), maxReplyBytes_(maxReplyBytes), maxReplyRecords_(maxReplyRecords)
{
}

void MaaSession::Fail(const char* text, const FailureCause& cause)
{
    store_.MaaMessage = text;
    if (recorder)
        recorder->Failed(text, cause);
}

void MaaSession::FailReply(const char* text, const std::string& detail)
{
    FailureCause cause;
    cause.kind = FailureCause::Kind::Reply;
    cause.detail = detail;
    Fail(text, cause);
}

int32_t MaaSession::ComposeCommand(std::string_view text)
{
    if (text.size() + 1 > CommandBufferSize)
        return 0;
    if (!text.empty())
        std::memcpy(CommandBuffer, text.data(), text.size());
    CommandBuffer[text.size()] = '\n';
    return static_cast<int32_t>(text.size() + 1);
}

int32_t MaaSession::Frame(const char* bytes, int32_t count, const char* writeFailure, const char* ackFailure)
{
    FailureCause cause;
    if (!link_.WritePipe(bytes, count, &cause)) {
        Fail(writeFailure, cause);
        return 0;
    }
    // The 8-byte acknowledgement is read and not examined.
    std::vector<uint8_t> scratch(4096);
    if (!link_.ReadPipe(scratch.data(), 8, &cause)) {
        Fail(ackFailure, cause);
        return 0;
    }
    return 1;
}

int32_t MaaSession::MAAStart()
{
    return Frame(maa::StartHeader, sizeof maa::StartHeader - 1, maa::HeaderWriteFail, maa::StartAckFail);
}

int32_t MaaSession::MAAStop()
{
    PipeTransport::CloseAfterCancel close(link_);
    return Frame(maa::StopTail, sizeof maa::StopTail - 1, maa::TailWriteFail, maa::StopAckFail);
}

std::string MaaSession::SendScript(int32_t length)
{
    if (!Exchange(length, ReplyMode::Single, nullptr))
        return maa::FailedReply;
    return store_.MaaMessage;
}

int32_t MaaSession::SendScriptLines(LineList& destination, int32_t length)
{
    LineList lines;
    if (!Exchange(length, ReplyMode::Lines, &lines))
        return 0;
    destination = std::move(lines);
    return 1;
}

bool MaaSession::ReadPayload(int32_t length, std::string& text, FailureCause& cause)
{
    std::vector<char> payload(static_cast<std::size_t>(length) + 1, '\0');
    if (!link_.ReadPipe(payload.data(), length, &cause))
        return false;
    payload[static_cast<std::size_t>(length)] = '\0';
    text.assign(payload.data(), strnlen(payload.data(), static_cast<std::size_t>(length)));
    return true;
}

bool MaaSession::Exchange(int32_t length, ReplyMode mode, LineList* lines)
{
    if (length < 0 || static_cast<std::size_t>(length) > CommandBufferSize) {
        FailReply(maa::ScriptWriteFail, "the command does not fit the command buffer");
        return false;
    }
    FailureCause cause;
    if (!link_.WritePipe(CommandBuffer, length, &cause)) {
        Fail(maa::ScriptWriteFail, cause);
        return false;
    }

    // Cut the command after its first ")" for the echo; a command without one
    // is echoed whole, without its line feed. The scan stays inside the command.
    std::size_t end = static_cast<std::size_t>(length);
    const char* close = length > 0 ? static_cast<const char*>(std::memchr(CommandBuffer, ')', end)) : nullptr;
    std::size_t cut = close ? static_cast<std::size_t>(close - CommandBuffer) + 1 : (end > 0 ? end - 1 : 0);
    if (cut < CommandBufferSize)
        CommandBuffer[cut] = '\0';
    store_.MaaMessage = "\r\n*Command*: ";
    store_.MaaMessage.append(CommandBuffer, strnlen(CommandBuffer, cut));

    ReplyHeader header;
    std::size_t records = 0;
    std::size_t collected = 0;
    for (;;) {
        if (++records > maxReplyRecords_) {
            FailReply(maa::ResponseReadFail, "a reply of more records than the bound, without its final record");
            return false;
        }
        if (!link_.ReadPipe(header.raw, sizeof header.raw, &cause)) {
            Fail(maa::ResponseReadFail, cause);
            return false;
        }
        header.kind = BigEndian32(header.raw);
        header.size = BigEndian32(header.raw + 4);
        header.length = static_cast<int32_t>(BigEndian32(header.raw + 8));

        if (header.IsTransferMarker()) {
            if (header.MarkerSubKind() != maa::EndOfTransfer)
                T2HFileRead(header.size);
            continue;
        }
        if (header.kind == maa::TextRecord) {
            if (header.length == 0)
                continue;
            std::string text;
            if (header.length < 0 || header.length > maa::MaxPayloadLength) {
                FailReply(maa::TextPayloadFail, "a text record announcing " + std::to_string(header.length) + " bytes");
                return false;
            }
            if (collected + static_cast<std::size_t>(header.length) > maxReplyBytes_) {
                FailReply(maa::TextPayloadFail, "a reply of more text than the bound");
                return false;
            }
            if (!ReadPayload(header.length, text, cause)) {
                Fail(maa::TextPayloadFail, cause);
                return false;
            }
            collected += static_cast<std::size_t>(header.length);
            if (mode == ReplyMode::Lines && !text.empty() && text[0] == '\n') {
                store_.MaaMessage = "\r\n";
                lines->push_back("\r\n");
            } else {
                store_.MaaMessage = text;
                if (mode == ReplyMode::Lines)
                    lines->push_back(std::move(text));
            }
            if (mode == ReplyMode::Lines && progress)
                progress->LinesRead(lines->size());
            continue;
        }
        if (header.kind == maa::FinalRecord) {
            if (header.length > 0) {
                std::string text;
                if (header.length > maa::MaxPayloadLength) {
                    FailReply(maa::FinalPayloadFail,
                              "a final record announcing " + std::to_string(header.length) + " bytes");
                    return false;
                }
                if (!ReadPayload(header.length, text, cause)) {
                    Fail(maa::FinalPayloadFail, cause);
                    return false;
                }
                if (mode == ReplyMode::Single) {
                    store_.MaaMessage = std::move(text);
                } else if (text.empty() || text[0] != '\n') {
                    store_.MaaMessage = text;
                    lines->push_back(std::move(text));
                }
            }
            return true;
        }
        // Any other kind: ignored, no payload.
    }
}

void MaaSession::T2HFileRead(uint32_t size)
{
    // Every announced block is read to its end, whatever its size, so that the
    // next header read is a header again. The scratch buffer is one chunk at
    // most: the chunks of a large block are read and dropped, and only a last
    // chunk shorter than GhostData's capacity is kept (the chunk rule).
    uint32_t chunk = std::min<uint32_t>(size, maa::ChunkSize);
    std::vector<uint8_t> scratch(chunk);
    int failuresInRow = 0;
    FailureCause cause;
    while (size > 0) {
        if (link_.ReadPipe(scratch.data(), static_cast<int32_t>(chunk), &cause)) {
            failuresInRow = 0;
            if (chunk < ParameterStore::GhostCapacity) {
                std::memcpy(store_.GhostData.data(), scratch.data(), chunk);
                store_.GhostDataLength = chunk;
            }
        } else {
            Fail(maa::T2HReadError, cause);
            if (++failuresInRow >= MaxConsecutiveChunkFailures)
                return;
        }
        size -= chunk;
        if (size < maa::ChunkSize)
            chunk = size;
    }
}

int32_t MaaSession::SendMAACommand()
{
    uint8_t header[maa::FileCommandSize] = {maa::TransferMarker[0], maa::TransferMarker[1], maa::TransferMarker[2],
                                            maa::FileCommand, 0, 0, 0, 0, maa::FileCommandEnd};
    PutBigEndian32(header + 4, store_.GhostDataLength);
    FailureCause cause;
    if (!link_.WritePipe(header, sizeof header, &cause)) {
        Fail(maa::FileCommandWriteFail, cause);
        return 0;
    }
    uint8_t answer[4] = {};
    if (!link_.ReadPipe(answer, sizeof answer, &cause)) {
        Fail(maa::SendMaaCommandFail, cause);
        return 0;
    }
    return static_cast<int32_t>(BigEndian32(answer));
}

void MaaSession::H2TFileWrite()
{
    uint32_t length = std::min<uint32_t>(store_.GhostDataLength, ParameterStore::GhostCapacity);
    FailureCause cause;
    if (!link_.WritePipe(store_.GhostData.data(), static_cast<int32_t>(length), &cause))
        Fail(maa::H2TWriteError, cause);
}

void MaaSession::FormatTransferArguments(char* commandBuffer, int32_t& counter, int32_t transferReference,
                                         uint32_t blockLength)
{
    char arguments[64];
    int written = std::snprintf(arguments, sizeof arguments, " %ld , %ld ,%s ", static_cast<long>(transferReference),
                                static_cast<long>(blockLength), "B)\n");
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(written, 0)), sizeof arguments - 1);
    std::memcpy(commandBuffer + 11, arguments, count);
    counter += static_cast<int32_t>(count);
}

void MaaSession::H2TTransfer(int32_t& counter)
{
    int32_t reference = SendMAACommand();
    H2TFileWrite();
    FormatTransferArguments(CommandBuffer, counter, reference, store_.GhostDataLength);
}

SessionAction::SessionAction(MaaSession& session, const ActionContext& context, int steps)
    : session_(session),
      context_(context),
      steps_(context, steps),
      outerProgress_(session.progress),
      outerRecorder_(session.recorder)
{
    session_.progress = context.progress;
    session_.recorder = &record_;
}

SessionAction::~SessionAction()
{
    session_.progress = outerProgress_;
    session_.recorder = outerRecorder_;
}

void SessionAction::Next(const std::string& name, const char* setting)
{
    steps_.Next(name);
    record_.Step(name, setting);
}

link::ActionOutcome SessionAction::Finish()
{
    if (record_.HasFailed() && !record_.FirstCause().PrinterGone() &&
        session_.Link().Bus().ReleaseHeldClaims() == link::UsbErrorNoDevice)
        record_.FoundGoneAtRelease({});
    return record_.Finish(cancelled_);
}

int32_t SessionAction::Close()
{
    Next(ClosingSessionStep);
    cancelled_ = context_.Cancelled();
    // Nothing to close where the printer is gone, or where it was refused
    // as busy at the first claim (no session was opened).
    if (!Going() && (record_.FirstCause().PrinterGone() || record_.FirstCause().PrinterBusy()))
        return 0;
    return session_.MAAStop();
}

}  // namespace vantrel::maa
