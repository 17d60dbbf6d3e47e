#pragma once
// What info and show print, as text or as JSON. Texts are bytes from the
// printer: the text form writes them unchanged, the JSON form reads them as
// Latin-1, so every byte survives as one character.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/ParameterStore.h"

namespace vantrel::backup {
class BackupRecord;
}  // namespace vantrel::backup

namespace vantrel::cli {

// The report tabs' labels and the JSON keys, in the store's order.
inline constexpr const char* ReportLabels[4] = {"System Config", "Network Config", "Supplies Informaiton", "Error Log"};
inline constexpr const char* ReportKeys[4] = {"system", "network", "supplies", "error_log"};

struct PrinterValue {
    std::string text;
    bool valid = false;
};

struct Report {
    // Only the printer has these (info); a backup file has none (show).
    struct Parameters {
        std::string model;
        PrinterValue serialNumber;
        PrinterValue ipAddress;
        PrinterValue gateway;
    };
    std::optional<Parameters> parameters;
    std::array<store::LineList, 4> reports;  // system, network, supplies, error log
    std::vector<uint8_t> block;
};

Report ReportFromStore(const store::ParameterStore& store, const std::string& model);
Report ReportFromRecord(const backup::BackupRecord& record);

std::string Latin1ToUtf8(const std::string& bytes);
// `text` without the `blanks` at either end.
std::string Trimmed(const std::string& text, const char* blanks = " \t\r\n");
std::string Hex(const std::vector<uint8_t>& bytes);

nlohmann::ordered_json ToJson(const Report& report);
void WriteText(std::ostream& out, const Report& report);

}  // namespace vantrel::cli
