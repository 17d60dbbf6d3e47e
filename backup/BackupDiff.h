#pragma once
// What differs between two backup records: the parameter block byte by byte,
// as ranges of differing offsets, and each of the four reports line by line,
// as hunks of removed and added lines (both: changed lines).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/BackupRecord.h"

namespace vantrel::backup {

// Offsets [offset, offset + max(before, after)) differ. Where one block is
// longer, its tail is one range whose other side is empty.
struct ByteRange {
    std::size_t offset = 0;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    bool operator==(const ByteRange&) const = default;
};

struct BlockDiff {
    std::size_t beforeLength = 0;
    std::size_t afterLength = 0;
    std::vector<ByteRange> ranges;
    bool Equal() const { return ranges.empty(); }
};

// Lines [beforeStart, beforeStart + removed.size()) of the old report give way
// to `added` at afterStart of the new one (0-based).
struct LineHunk {
    std::size_t beforeStart = 0;
    std::size_t afterStart = 0;
    std::vector<std::string> removed;
    std::vector<std::string> added;
    const char* Kind() const;  // "added", "removed" or "changed"
    bool operator==(const LineHunk&) const = default;
};

using ReportDiff = std::vector<LineHunk>;

// The reports in backup order: system, network, supplies, error log.
constexpr std::size_t ReportCount = 4;

struct BackupDiff {
    BlockDiff block;
    std::array<ReportDiff, ReportCount> reports;
    bool Equal() const;
};

BlockDiff CompareBlocks(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

// A shortest edit script (Myers, in linear space: memory grows with the
// number of lines only). Where a stretch of the two reports needs more than
// `effortLimit` edits, it is split where the search got furthest and each part
// compared on its own: the script stays valid, may be a little longer than the
// shortest, and the time stays near (lines x effortLimit).
constexpr std::size_t DefaultDiffEffort = 2048;
ReportDiff CompareLines(const std::vector<std::string>& before, const std::vector<std::string>& after,
                        std::size_t effortLimit = DefaultDiffEffort);

BackupDiff CompareBackups(const BackupRecord& before, const BackupRecord& after);

}  // namespace vantrel::backup
