/*
 * Builds a Report from a printer's live parameter store or from a backup record, and writes it as
 * indented JSON or as text. The text form passes the printer's bytes through unchanged. The JSON
 * form first converts every text with Latin1ToUtf8, because JSON strings must be valid UTF-8.
 */
#include "link/Bytes.h"
#include "cli/Report.h"

#include <algorithm>

#include "backup/BackupRecord.h"

namespace vantrel::cli {

using backup::BackupRecord;
using store::LineList;
using store::ParameterStore;
namespace {
// The text form dumps the block in lines of this many bytes; a 70-byte block gives lines for bytes
// 0-31, 32-63 and 64-69.
constexpr std::size_t HexBytesPerLine = 32;

nlohmann::ordered_json Lines(const LineList& lines)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const std::string& line : lines)
        array.push_back(Latin1ToUtf8(line));
    return array;
}

void WriteValue(std::ostream& out, const char* label, const PrinterValue& value)
{
    // An invalid value still prints its text, marked so that it can be told apart from a real one.
    out << label << value.text << (value.valid ? "" : "  (no value)") << '\n';
}
}  // namespace

std::string Trimmed(const std::string& text, const char* blanks)
{
    std::size_t first = text.find_first_not_of(blanks);
    // A text made only of blanks gives an empty result. Example: for "  ab\n", first is 2 and the
    // last non-blank is 3, so substr(2, 2) gives "ab".
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Latin1ToUtf8(const std::string& bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        // Each Latin-1 byte is its own code point. Bytes below 0x80 are ASCII and stay as they
        // are; every other byte becomes two UTF-8 bytes, so 0xE9 becomes 0xC3 0xA9.
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    return link::Hex(bytes);
}

Report ReportFromStore(const ParameterStore& store, const std::string& model)
{
    Report report;
    report.parameters = Report::Parameters{model,
                                           {store.serialNumber, store.serialNumberValid},
                                           {store.ipAddress, store.ipAddressValid},
                                           {store.gateway, store.gatewayValid}};
    report.reports = {store.systemData, store.networkConfigData, store.suppliesData, store.errorLogData};
    // The stored length is clamped to ParameterBlockCapacity, so the copy never reads past that
    // many bytes of parameterBlock.
    std::size_t length = std::min<std::size_t>(store.parameterBlockLength, ParameterStore::ParameterBlockCapacity);
    report.block.assign(store.parameterBlock.begin(), store.parameterBlock.begin() + static_cast<std::ptrdiff_t>(length));
    return report;
}

Report ReportFromRecord(const BackupRecord& record)
{
    Report report;
    // A record gives no parameters, so both writers skip the model and settings lines for it.
    report.reports = {record.systemLines, record.networkConfigLines, record.suppliesLines, record.errorLogLines};
    report.block = record.parameterBlock;
    return report;
}

nlohmann::ordered_json ToJson(const Report& report)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (report.parameters) {
        const Report::Parameters& p = *report.parameters;
        json["model"] = Latin1ToUtf8(p.model);
        json["serial_number"] = Latin1ToUtf8(p.serialNumber.text);
        json["serial_number_valid"] = p.serialNumber.valid;
        json["ip_address"] = Latin1ToUtf8(p.ipAddress.text);
        json["ip_address_valid"] = p.ipAddress.valid;
        json["gateway"] = Latin1ToUtf8(p.gateway.text);
        json["gateway_valid"] = p.gateway.valid;
    }
    nlohmann::ordered_json reports = nlohmann::ordered_json::object();
    // Index i pairs reports[i] with ReportKeys[i] here and with ReportLabels[i] in the text form,
    // in the order the builders fill the array.
    for (std::size_t i = 0; i < 4; ++i)
        reports[ReportKeys[i]] = Lines(report.reports[i]);
    json["reports"] = reports;
    json["block_length"] = report.block.size();
    json["block_hex"] = Hex(report.block);
    return json;
}

void WriteText(std::ostream& out, const Report& report)
{
    if (report.parameters) {
        const Report::Parameters& p = *report.parameters;
        out << "Model:          " << p.model << '\n';
        WriteValue(out, "Serial number:  ", p.serialNumber);
        WriteValue(out, "IP address:     ", p.ipAddress);
        WriteValue(out, "Gateway:        ", p.gateway);
        out << '\n';
    }
    for (std::size_t i = 0; i < 4; ++i) {
        out << "[" << ReportLabels[i] << "]\n";
        for (const std::string& line : report.reports[i])
            out << line << '\n';
        out << '\n';
    }
    out << "Block: " << report.block.size() << " bytes\n";
    for (std::size_t at = 0; at < report.block.size(); at += HexBytesPerLine) {
        std::size_t end = std::min(report.block.size(), at + HexBytesPerLine);
        out << Hex(std::vector<uint8_t>(report.block.begin() + static_cast<std::ptrdiff_t>(at),
                                        report.block.begin() + static_cast<std::ptrdiff_t>(end)))
            << '\n';
    }
}

}  // namespace vantrel::cli
