/*
 * Plays a printer's service protocol over bulk transfers. Each OUT transfer is logged and turned
 * by HandleOut into a queue of IN transfers, which BulkIn hands out in order, splitting a reply
 * across short reads. A replay, when one is set, answers in place of the built-in protocol. Every
 * bulk transfer takes an index from NextRequestIndex, and the fault settings use it to pick
 * failures, time-outs, zero-byte or short reads and an unplug. One mutex guards all state;
 * PlugInAgain tells the kernel driver model only after releasing it.
 */
#include "emulator/PrinterEmulator.h"

#include <algorithm>
#include <cstring>

#include "link/UsbBus.h"
#include "maa/WireFormat.h"

namespace vantrel::emulator {

using link::Bytes;
using link::UsbErrorAccess;
using link::UsbErrorBusy;
using link::UsbErrorNoDevice;
using link::UsbOk;
using link::UsbResult;
using maa::PutBigEndian32;

namespace {
using maa::PutBigEndian32;

// The zero-length-packet behaviour applies only to reads that end exactly on a multiple of this
// size.
constexpr std::size_t MaxPacketSize = 512;  // bulk endpoints at high speed
// The kernel printer driver asks for the device ID into a buffer of 1024
// bytes, one kept for the terminating zero.
constexpr std::size_t KernelDeviceIdLimit = 1023;

// The GET_DEVICE_ID answer: a 2-byte length (including itself), then the text.
Bytes DeviceIdAnswer(const EmulatorConfig& config)
{
    if (config.rawDeviceIdSet)
        return config.rawDeviceId;
    Bytes answer;
    // A 10-character deviceId gives a total of 12, sent as 0x00 0x0C, or as 0x0C 0x00 with the
    // little-endian setting. The prefix stops at 0xFFFF, but all of the text is still appended.
    uint16_t total = static_cast<uint16_t>(std::min<std::size_t>(config.deviceId.size() + 2, 0xFFFF));
    answer.push_back(config.deviceIdLengthLittleEndian ? uint8_t(total) : uint8_t(total >> 8));
    answer.push_back(config.deviceIdLengthLittleEndian ? uint8_t(total >> 8) : uint8_t(total));
    answer.insert(answer.end(), config.deviceId.begin(), config.deviceId.end());
    return answer;
}

// Kind, size and length fill three big-endian 32-bit fields at offsets 0, 4 and 8.
Bytes Header(uint32_t kind, uint32_t size, uint32_t length)
{
    Bytes header(maa::RecordHeaderSize);
    PutBigEndian32(header.data(), kind);
    PutBigEndian32(header.data() + 4, size);
    PutBigEndian32(header.data() + 8, length);
    return header;
}

// A "#$%" record: the marker, its kind, and a big-endian size.
Bytes MarkerRecord(uint8_t kind, uint32_t size)
{
    // The marker then overwrites the start of the first field and byte 3 takes the kind; the size
    // stays at offset 4.
    Bytes record = Header(0, size, 0);
    std::copy(std::begin(maa::TransferMarker), std::end(maa::TransferMarker), record.begin());
    record[3] = kind;
    return record;
}

bool Equals(const Bytes& transfer, const char* text, std::size_t length)
{
    return transfer.size() == length && std::memcmp(transfer.data(), text, length) == 0;
}

const char* const ReportCommands[4] = {
    "SPI_GET_SYSTEM_DATA()",
    "SPI_GET_NETWORK_CONFIG_DATA()",
    "SPI_GET_SUPPLIES_DATA()",
    "SPI_GET_ERROR_LOG_DATA()",
};

// Flash_Vantrel_Tool("<key>",<n>,"<value>"): the key ends at its closing quote;
// the value runs to the last quote, so it may itself hold quotes.
bool ParseFlashCall(const std::string& command, std::string& key, std::string& value)
{
    // For Flash_Vantrel_Tool("SET_Gateway",1,"a"b") the key is SET_Gateway and the value is a"b.
    // With three quotes or fewer, the value has no closing quote and the call is refused.
    std::size_t keyOpen = command.find('"');
    std::size_t keyClose = keyOpen == std::string::npos ? keyOpen : command.find('"', keyOpen + 1);
    std::size_t valueOpen = keyClose == std::string::npos ? keyClose : command.find('"', keyClose + 1);
    std::size_t valueClose = command.rfind('"');
    if (valueOpen == std::string::npos || valueClose <= valueOpen)
        return false;
    key = command.substr(keyOpen + 1, keyClose - keyOpen - 1);
    value = command.substr(valueOpen + 1, valueClose - valueOpen - 1);
    return true;
}
}  // namespace

PrinterEmulator::PrinterEmulator() : PrinterEmulator(EmulatorConfig{}) {}

PrinterEmulator::PrinterEmulator(EmulatorConfig config) : config_(std::move(config)) {}

void PrinterEmulator::AppendTextRecord(std::vector<Bytes>& out, uint32_t kind, const std::string& text)
{
    // Size is 0 and length is the text length. An empty text goes as the header alone, so callers
    // that need a payload pass one zero byte.
    out.push_back(Header(kind, 0, static_cast<uint32_t>(text.size())));
    if (!text.empty())
        out.emplace_back(text.begin(), text.end());
}

void PrinterEmulator::AppendBlock(std::vector<Bytes>& out, const Bytes& block)
{
    out.push_back(MarkerRecord(maa::BlockAnnouncement, static_cast<uint32_t>(block.size())));
    // Served the way the host reads it: chunks, the last one shorter.
    for (std::size_t offset = 0; offset < block.size(); offset += maa::ChunkSize) {
        std::size_t n = std::min<std::size_t>(maa::ChunkSize, block.size() - offset);
        out.emplace_back(block.begin() + static_cast<long>(offset), block.begin() + static_cast<long>(offset + n));
    }
    out.push_back(MarkerRecord(maa::EndOfTransfer, 0));
}

bool PrinterEmulator::Present() const
{
    std::lock_guard lock(mutex_);
    return !faults_.absent && !unplugged_;
}

UsbResult PrinterEmulator::OpenResult() const
{
    std::lock_guard lock(mutex_);
    if (faults_.absent || unplugged_)
        return UsbErrorNoDevice;
    if (faults_.busy)
        return UsbErrorBusy;
    if (faults_.accessDenied)
        return UsbErrorAccess;
    return UsbOk;
}

int PrinterEmulator::NextRequestIndex()
{
    // Once the index reaches unplugFrom, the device starts departing when its removal lags and is
    // unplugged at once otherwise.
    int index = requests_++;
    if (faults_.unplugFrom >= 0 && index >= faults_.unplugFrom && !unplugged_)
        (faults_.removalLags ? departing_ : unplugged_) = true;
    return index;
}

// Unplugged or absent gives NoDevice. Departing gives Failed under removalLagsWithIoErrors and
// NoDevice without it. Anything else gives nullopt, and the transfer goes ahead.
std::optional<TransferOutcome> PrinterEmulator::GoneOutcome()
{
    if (unplugged_ || faults_.absent)
        return TransferOutcome::NoDevice;
    if (!departing_)
        return std::nullopt;
    return faults_.removalLagsWithIoErrors ? TransferOutcome::Failed : TransferOutcome::NoDevice;
}

bool PrinterEmulator::FailsAt(int index) const
{
    return index == faults_.failAt ||
           std::find(faults_.failAtEach.begin(), faults_.failAtEach.end(), index) != faults_.failAtEach.end();
}

TransferResult PrinterEmulator::BulkOut(const uint8_t* data, std::size_t length, long timeoutMs)
{
    std::lock_guard lock(mutex_);
    // Logged and indexed before any fault check, so faulty transfers also move later indices. Only
    // a completed transfer reaches the out log and the protocol, and it reports every byte as
    // taken.
    requestLog_.push_back({RequestRecord::Kind::Out, length, timeoutMs, -1, -1});
    int index = NextRequestIndex();
    if (std::optional<TransferOutcome> gone = GoneOutcome())
        return {*gone, 0};
    if (FailsAt(index))
        return {TransferOutcome::Failed, 0};
    if (index == faults_.timeoutAt)
        return {TransferOutcome::Timeout, 0};
    Bytes transfer(data, data + length);
    outLog_.push_back(transfer);
    HandleOut(transfer);
    return {TransferOutcome::Done, static_cast<int>(length)};
}

TransferResult PrinterEmulator::BulkIn(uint8_t* data, std::size_t length, long timeoutMs)
{
    std::lock_guard lock(mutex_);
    requestLog_.push_back({RequestRecord::Kind::In, length, timeoutMs, -1, -1});
    int index = NextRequestIndex();
    // Checks run in this order: gone, failure, time-out, zero-byte reads, a pending zero-length
    // packet, and only then the queue. With zeroByteAt 3 and zeroByteRepeats 2, and only IN
    // requests, requests 3 and 4 give zero bytes and request 5 gets the data.
    if (std::optional<TransferOutcome> gone = GoneOutcome())
        return {*gone, 0};
    if (FailsAt(index)) {
        // The transfer was sent but lost on the way: it does not come again.
        if (!replies_.empty())
            replies_.pop_front();
        return {TransferOutcome::Failed, 0};
    }
    if (index == faults_.timeoutAt)
        return {TransferOutcome::Timeout, 0};  // not sent yet: the next read gets it
    if (index == faults_.zeroByteAt)
        zeroRepeatsLeft_ = faults_.zeroByteRepeats;
    if (zeroRepeatsLeft_ > 0) {
        --zeroRepeatsLeft_;
        return {TransferOutcome::Done, 0};
    }
    if (zeroLengthPending_) {
        zeroLengthPending_ = false;
        return {TransferOutcome::Done, 0};
    }
    if (replies_.empty())
        return {TransferOutcome::Timeout, 0};  // nothing to say: the host's read runs out of time
    Bytes& next = replies_.front();
    std::size_t n = std::min(length, next.size());
    // A short read halves the amount: of a 100-byte reply, 50 bytes arrive and 50 stay queued.
    if (index == faults_.shortReadAt)
        n /= 2;
    if (n > 0)
        std::memcpy(data, next.data(), n);
    // Reading 1024 of a 1024-byte reply with zeroLengthPackets set leaves a zero-length read
    // pending. Reading 1000 of a 1000-byte reply does not.
    if (n == next.size()) {
        // A transfer of whole packets read to the byte leaves the zero-length
        // packet that ended it for the next read.
        // It belongs to the transfer already sent, so a new request does not drop it.
        zeroLengthPending_ = faults_.zeroLengthPackets && n > 0 && n == length && n % MaxPacketSize == 0;
        replies_.pop_front();
    } else
        next.erase(next.begin(), next.begin() + static_cast<long>(n));  // the rest comes with the next read
    return {TransferOutcome::Done, static_cast<int>(n)};
}

std::string PrinterEmulator::KernelCachedDeviceId() const
{
    std::lock_guard lock(mutex_);
    // A failed or timed-out GET_DEVICE_ID leaves the driver with no ID.
    if (faults_.deviceIdFails || faults_.deviceIdTimesOut)
        return {};
    Bytes answer = DeviceIdAnswer(config_);
    if (answer.size() > KernelDeviceIdLimit)
        answer.resize(KernelDeviceIdLimit);
    if (answer.size() < 2)
        return {};
    // The driver takes the length big-endian whatever the printer meant,
    // counting itself, at most its buffer, and shows the text up to the first
    // zero byte (its buffer beyond what arrived taken as zeros here).
    std::size_t length = std::min({(std::size_t(answer[0]) << 8) | answer[1], KernelDeviceIdLimit, answer.size()});
    // A 10-character ID prefixed 0x0C 0x00 reads as 3072 and is cut to the 12 bytes present, so
    // all 10 characters still come through. A length below 2 is raised to 2, which gives an empty
    // ID.
    std::string text(answer.begin() + 2, answer.begin() + static_cast<long>(std::max<std::size_t>(length, 2)));
    return text.substr(0, text.find('\0'));
}

TransferResult PrinterEmulator::DeviceIdRequest(uint8_t* data, std::size_t length, long timeoutMs, int wValue,
                                                int wIndex)
{
    std::lock_guard lock(mutex_);
    // Logged but takes no request index, so GET_DEVICE_ID never shifts the bulk fault indices. A
    // departing device always answers NoDevice here, and a short buffer gets only the first bytes.
    requestLog_.push_back({RequestRecord::Kind::DeviceId, length, timeoutMs, wValue, wIndex});
    if (faults_.absent || unplugged_ || departing_)
        return {TransferOutcome::NoDevice, 0};
    if (faults_.deviceIdFails)
        return {TransferOutcome::Failed, 0};
    if (faults_.deviceIdTimesOut)
        return {TransferOutcome::Timeout, 0};
    Bytes answer = DeviceIdAnswer(config_);
    std::size_t n = std::min(length, answer.size());
    if (n > 0)
        std::memcpy(data, answer.data(), n);
    return {TransferOutcome::Done, static_cast<int>(n)};
}

bool PrinterEmulator::HasPendingReply() const
{
    std::lock_guard lock(mutex_);
    return !replies_.empty() || zeroLengthPending_;
}

void PrinterEmulator::HandleOut(const Bytes& transfer)
{
    // With a replay set, each OUT transfer drops unread replies and queues only the replay's
    // answer, if it has one.
    if (replay_) {
        replies_.clear();
        if (std::optional<std::vector<Bytes>> answer = replay_->Answer(transfer))
            QueueReply(std::move(*answer));
        return;
    }
    // During an upload every OUT transfer is block data, whatever it looks like, until at least
    // the announced length has arrived; nothing is queued in reply.
    if (expect_ == Expect::UploadBlock) {
        pendingBlock_.insert(pendingBlock_.end(), transfer.begin(), transfer.end());
        if (pendingBlock_.size() >= expectedBlockLength_)
            expect_ = Expect::Anything;
        return;
    }
    // Like the printer, drop whatever the host left unread of an earlier reply:
    // every new request starts a fresh answer.
    replies_.clear();
    zeroRepeatsLeft_ = -1;
    if (Equals(transfer, maa::StartHeader, sizeof maa::StartHeader - 1) ||
        Equals(transfer, maa::StopTail, sizeof maa::StopTail - 1)) {
        QueueReply({Bytes(maa::Ack, maa::Ack + sizeof maa::Ack)});
        return;
    }
    // A file command starts an upload. Bytes 4 to 7 give the block length, and the reply is the
    // configured reference as four big-endian bytes.
    if (transfer.size() == maa::FileCommandSize && maa::StartsWithTransferMarker(transfer.data()) &&
        transfer[maa::FileCommandSize - 1] == maa::FileCommandEnd) {
        expectedBlockLength_ = maa::BigEndian32(transfer.data() + 4);
        pendingBlock_.clear();
        expect_ = Expect::UploadBlock;
        Bytes reference(4);
        PutBigEndian32(reference.data(), config_.transferReference);
        QueueReply({reference});
        return;
    }
    std::string command(transfer.begin(), transfer.end());
    // Commands are matched without one trailing line feed.
    if (!command.empty() && command.back() == '\n')
        command.pop_back();
    commands_.push_back(command);
    HandleCommand(command);
}

void PrinterEmulator::HandleCommand(const std::string& command)
{
    // A raw reply for the exact command text comes before every built-in answer.
    auto raw = config_.rawReplies.find(command);
    if (raw != config_.rawReplies.end()) {
        QueueReply(raw->second);
        return;
    }
    if (command.rfind("Flash_Vantrel_Tool(", 0) == 0) {
        std::string key, value;
        QueueFinal(ParseFlashCall(command, key, value) ? HandleFlashCall(key, value) : "FALSE");
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (command == ReportCommands[i]) {
            std::vector<Bytes> reply;
            // Each report line goes as a kind-0 record, an empty line as one zero byte. A kind-1
            // record with no payload ends the report.
            for (const std::string& line : config_.reports[static_cast<std::size_t>(i)])
                AppendTextRecord(reply, 0, line.empty() ? std::string(1, '\0') : line);
            AppendTextRecord(reply, 1, "");
            QueueReply(std::move(reply));
            return;
        }
    }
    if (command == "GhostRead()") {
        std::vector<Bytes> reply;
        AppendBlock(reply, config_.block);
        AppendTextRecord(reply, 1, "");
        QueueReply(std::move(reply));
        return;
    }
    if (command.rfind("GhostWrite(", 0) == 0) {
        // An upload's last transfer may run past the announced length; the excess is cut off
        // before the block is kept.
        pendingBlock_.resize(std::min<std::size_t>(pendingBlock_.size(), expectedBlockLength_));
        receivedBlock_ = pendingBlock_;
        config_.block = pendingBlock_;  // a later GhostRead() returns what was written
        expect_ = Expect::Anything;
        QueueFinal("TRUE");
        return;
    }
    // An unknown command gets a final record that holds one zero byte.
    QueueFinal("");
}

std::string PrinterEmulator::HandleFlashCall(const std::string& key, const std::string& value)
{
    if (key == "GET_IP_Address")
        return config_.ipAddress;
    if (key == "GET_Gateway")
        return config_.gateway;
    if (key == "GET_SerialNumber")
        return config_.serialNumber;
    // A kept setting answers TRUE and keeps its old value. A key that is neither read, kept nor
    // settable answers FALSE.
    const auto& kept = faults_.keptSettings;
    if (key.rfind("SET_", 0) == 0 && std::find(kept.begin(), kept.end(), key) != kept.end())
        return "TRUE";
    if (key == "SET_IP_Address")
        config_.ipAddress = value;
    else if (key == "SET_Gateway")
        config_.gateway = value;
    else if (key == "SET_SerialNumber")
        config_.serialNumber = value;
    else
        return "FALSE";
    return "TRUE";
}

void PrinterEmulator::QueueFinal(const std::string& text)
{
    std::vector<Bytes> reply;
    // An empty value still travels as a payload: one zero byte.
    AppendTextRecord(reply, 1, text.empty() ? std::string(1, '\0') : text);
    QueueReply(std::move(reply));
}

void PrinterEmulator::QueueReply(std::vector<Bytes> transfers)
{
    for (Bytes& transfer : transfers)
        replies_.push_back(std::move(transfer));
}

void PrinterEmulator::SetFaults(const EmulatorFaults& faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

EmulatorFaults PrinterEmulator::Faults() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

EmulatorConfig PrinterEmulator::Config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

void PrinterEmulator::SetConfig(const EmulatorConfig& config)
{
    std::lock_guard lock(mutex_);
    config_ = config;
}

void PrinterEmulator::Unplug()
{
    std::lock_guard lock(mutex_);
    unplugged_ = true;
}

void PrinterEmulator::FinishRemoval()
{
    std::lock_guard lock(mutex_);
    // A departing device becomes unplugged; in every case departing ends.
    if (departing_)
        unplugged_ = true;
    departing_ = false;
}

void PrinterEmulator::CatchUpRemovalAtRelease()
{
    std::lock_guard lock(mutex_);
    // Only a removal that lags with I/O errors is completed here; a plain lagging removal waits
    // for FinishRemoval.
    if (departing_ && faults_.removalLagsWithIoErrors) {
        departing_ = false;
        unplugged_ = true;
    }
}

bool PrinterEmulator::Departing() const
{
    std::lock_guard lock(mutex_);
    return departing_;
}

void PrinterEmulator::PlugInAgain()
{
    {
        std::lock_guard lock(mutex_);
        Reset();
    }
    // Outside the lock: the driver tells its observers, who may ask this printer.
    hostDriver_.NewDevice();
}

void PrinterEmulator::Reset()
{
    unplugged_ = false;
    departing_ = false;
    // Clearing unplugFrom stops the next request from unplugging the device again at once. The
    // generation step makes Generation() differ from its value before the unplug.
    faults_.unplugFrom = -1;
    // A device plugged in again starts afresh: nothing half-received or unread.
    expect_ = Expect::Anything;
    pendingBlock_.clear();
    replies_.clear();
    zeroRepeatsLeft_ = -1;
    zeroLengthPending_ = false;
    ++generation_;
}

uint8_t PrinterEmulator::BidirectionalAltSetting() const
{
    std::lock_guard lock(mutex_);
    return config_.bidirectionalAltSetting;
}

uint32_t PrinterEmulator::Generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

std::vector<Bytes> PrinterEmulator::OutTransfers() const
{
    std::lock_guard lock(mutex_);
    return outLog_;
}

std::vector<std::string> PrinterEmulator::Commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

Bytes PrinterEmulator::ReceivedBlock() const
{
    std::lock_guard lock(mutex_);
    return receivedBlock_;
}

int PrinterEmulator::RequestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RequestRecord> PrinterEmulator::Requests() const
{
    std::lock_guard lock(mutex_);
    return requestLog_;
}

void PrinterEmulator::ClearLog()
{
    std::lock_guard lock(mutex_);
    outLog_.clear();
    requestLog_.clear();
    commands_.clear();
    // Request indices start again at 0, so fault indices count from the next transfer. Unread
    // replies are dropped, but the unplugged and departing states are kept.
    requests_ = 0;
    replies_.clear();
    zeroRepeatsLeft_ = -1;
    zeroLengthPending_ = false;
}

}  // namespace vantrel::emulator
