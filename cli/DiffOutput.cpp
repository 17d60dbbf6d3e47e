/*
 * Renders a BackupDiff for people and for JSON. The text form has a "---"/"+++" header naming the
 * sides, then the block's differing byte ranges as hex rows, then each report's line hunks under
 * its label in unified-diff notation. The JSON form carries the same ranges and hunks, writes
 * every report key even with no hunks, and converts texts from Latin-1 to UTF-8. Both forms start
 * from the same BackupDiff.
 */
#include "link/Bytes.h"
#include "cli/DiffOutput.h"

#include <algorithm>
#include <cstdio>

#include "cli/Report.h"

namespace vantrel::cli {

using backup::BackupDiff;
using backup::BlockDiff;
using backup::ByteRange;
using backup::LineHunk;
using backup::ReportCount;
namespace {
// WriteBytes splits longer ranges into rows of this many bytes.
constexpr std::size_t BytesPerRow = 16;

std::string Offset(std::size_t offset)
{
    char text[24];
    // At least four hex digits, so offset 16 becomes "0x0010". Larger offsets widen, and 24 chars
    // hold any size_t in hex plus "0x".
    std::snprintf(text, sizeof text, "0x%04zx", offset);
    return text;
}

// "-0x0010: 1b 40 ..." rows of 16 bytes, each row with its own offset.
void WriteBytes(std::ostream& out, char sign, std::size_t offset, const std::vector<uint8_t>& bytes)
{
    // For example, 40 bytes at 0x0100 give rows at 0x0100, 0x0110 and 0x0120, the last with 8
    // bytes. An empty vector writes nothing.
    for (std::size_t row = 0; row < bytes.size(); row += BytesPerRow) {
        out << sign << Offset(offset + row) << ": "
            << link::Hex(bytes.data() + row, std::min(BytesPerRow, bytes.size() - row), " ") << '\n';
    }
}

// A unified diff's line range: 1-based start, ",count" unless the count is 1;
// an empty range names the line before it.
std::string LineRange(std::size_t start, std::size_t count)
{
    // For an empty side the 0-based start equals the 1-based line before. For example, start 3
    // gives "3,0"; with count 1 it gives "4", and with count 4 it gives "4,4".
    if (count == 0)
        return std::to_string(start) + ",0";
    if (count == 1)
        return std::to_string(start + 1);
    return std::to_string(start + 1) + "," + std::to_string(count);
}

nlohmann::ordered_json Lines(const std::vector<std::string>& lines)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const std::string& line : lines)
        array.push_back(Latin1ToUtf8(line));
    return array;
}

void WriteBlockDiffText(std::ostream& out, const BlockDiff& diff)
{
    if (diff.Equal())
        return;
    out << "Block: " << diff.beforeLength << " bytes";
    // The size change shows only when the lengths differ, e.g. "Block: 512 bytes -> 520 bytes, 2
    // ranges differ".
    if (diff.afterLength != diff.beforeLength)
        out << " -> " << diff.afterLength << " bytes";
    out << ", " << diff.ranges.size() << (diff.ranges.size() == 1 ? " range differs\n" : " ranges differ\n");
    for (const ByteRange& range : diff.ranges) {
        // The two sides of a range can differ in length where the block grows or shrinks, so the
        // longer one sets the span. For example, offset 0x20 with 3 bytes before and 5 after
        // prints "@ 0x0020..0x0024 (5 bytes)".
        const std::size_t length = std::max(range.before.size(), range.after.size());
        out << "@ " << Offset(range.offset);
        if (length > 1)
            out << ".." << Offset(range.offset + length - 1);
        out << " (" << length << (length == 1 ? " byte)\n" : " bytes)\n");
        // An empty side writes no rows, so a range on one side only shows only "-" or only "+"
        // rows.
        WriteBytes(out, '-', range.offset, range.before);
        WriteBytes(out, '+', range.offset, range.after);
    }
}
}  // namespace

void WriteDiffText(std::ostream& out, const BackupDiff& diff, const DiffSides& sides)
{
    if (diff.Equal())
        return;
    out << "--- " << sides.before << '\n' << "+++ " << sides.after << '\n';
    WriteBlockDiffText(out, diff.block);
    // Reports are walked in index order, and only those with hunks get a "[label]" section.
    for (std::size_t r = 0; r < ReportCount; ++r) {
        if (diff.reports[r].empty())
            continue;
        out << '[' << ReportLabels[r] << "]\n";
        for (const LineHunk& hunk : diff.reports[r]) {
            // Within a hunk, all removed lines come before all added lines, with no context lines
            // between.
            out << "@@ -" << LineRange(hunk.beforeStart, hunk.removed.size()) << " +"
                << LineRange(hunk.afterStart, hunk.added.size()) << " @@\n";
            for (const std::string& line : hunk.removed)
                out << '-' << line << '\n';
            for (const std::string& line : hunk.added)
                out << '+' << line << '\n';
        }
    }
}

nlohmann::ordered_json DiffToJson(const BackupDiff& diff, const DiffSides& sides)
{
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (const ByteRange& range : diff.block.ranges)
        ranges.push_back({{"offset", range.offset}, {"before_hex", Hex(range.before)}, {"after_hex", Hex(range.after)}});
    nlohmann::ordered_json reports = nlohmann::ordered_json::object();
    for (std::size_t r = 0; r < ReportCount; ++r) {
        nlohmann::ordered_json hunks = nlohmann::ordered_json::array();
        // JSON line numbers are always start + 1, even for an empty side. A pure insertion with
        // beforeStart 3 gets before_line 4, where the text shows "3,0".
        for (const LineHunk& hunk : diff.reports[r])
            hunks.push_back({{"kind", hunk.Kind()},
                             {"before_line", hunk.beforeStart + 1},
                             {"removed", Lines(hunk.removed)},
                             {"after_line", hunk.afterStart + 1},
                             {"added", Lines(hunk.added)}});
        // Every report key is written, with an empty array when it has no hunks.
        reports[ReportKeys[r]] = hunks;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["before"] = Latin1ToUtf8(sides.before);
    json["after"] = Latin1ToUtf8(sides.after);
    json["equal"] = diff.Equal();
    json["block"] = {{"before_length", diff.block.beforeLength},
                     {"after_length", diff.block.afterLength},
                     {"ranges", ranges}};
    json["reports"] = reports;
    return json;
}

}  // namespace vantrel::cli
