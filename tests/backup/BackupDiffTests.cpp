// Comparing backups: the block as ranges of differing bytes, the reports as
// a shortest line-by-line edit script.
#include <random>

#include <gtest/gtest.h>

#include "backup/BackupDiff.h"

using vantrel::backup::BackupDiff;
using vantrel::backup::BlockDiff;
using vantrel::backup::ByteRange;
using vantrel::backup::BackupRecord;
using vantrel::backup::CompareBackups;
using vantrel::backup::CompareBlocks;
using vantrel::backup::CompareLines;
using vantrel::backup::LineHunk;
using vantrel::backup::ReportDiff;

namespace {
using Lines = std::vector<std::string>;

// The hunks applied to `before` must give `after`.
Lines Apply(const Lines& before, const ReportDiff& hunks)
{
    Lines result;
    // at is the index of the next line of before not yet copied or removed.
    std::size_t at = 0;
    for (const LineHunk& hunk : hunks) {
        // Hunks must come in order and must not overlap; a beforeStart below at would use lines of
        // before twice.
        EXPECT_GE(hunk.beforeStart, at);
        result.insert(result.end(), before.begin() + static_cast<long>(at),
                      before.begin() + static_cast<long>(hunk.beforeStart));
        // Example with before a b c d e and hunks {1,1,{b},{X}}, {3,3,{d},{}}, {5,4,{},{Y}}:
        // copying "a" gives size 1, then X is added and at becomes 2; copying "c" gives size 3, d
        // is dropped and at becomes 4; copying "e" gives size 4, then Y is added, for a X c e Y.
        EXPECT_EQ(result.size(), hunk.afterStart);
        // Removed lines must match before exactly at the hunk's position, so a hunk cannot claim
        // to remove lines that are not there.
        for (std::size_t k = 0; k < hunk.removed.size(); ++k)
            EXPECT_EQ(before.at(hunk.beforeStart + k), hunk.removed[k]);
        result.insert(result.end(), hunk.added.begin(), hunk.added.end());
        at = hunk.beforeStart + hunk.removed.size();
    }
    result.insert(result.end(), before.begin() + static_cast<long>(at), before.end());
    return result;
}

std::size_t EditCount(const ReportDiff& hunks)
{
    // A changed line counts twice, once removed and once added.
    std::size_t count = 0;
    for (const LineHunk& hunk : hunks)
        count += hunk.removed.size() + hunk.added.size();
    return count;
}

std::size_t LongestCommon(const Lines& a, const Lines& b)
{
    // table[i][j] holds the longest common subsequence length of the first i lines of a and the
    // first j of b; row 0 and column 0 stay 0.
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

Lines RandomLines(std::mt19937& random, std::size_t maxCount, int alphabet)
{
    // Between 0 and maxCount lines, each a single letter from the first alphabet letters; with 4
    // letters, lines repeat often and give many possible matches.
    Lines lines(random() % (maxCount + 1));
    for (std::string& line : lines)
        line = std::string(1, static_cast<char>('a' + random() % static_cast<unsigned>(alphabet)));
    return lines;
}
}  // namespace

TEST(BackupDiff, BlocksDifferInRangesOfOffsetsAndInTheirTail)
{
    const struct {
        std::vector<uint8_t> before, after;
        std::vector<ByteRange> ranges;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {}},
        {{}, {}, {}},
        // Adjacent differing bytes are one range; separate ones are two.
        {{0, 1, 2, 3, 4, 5}, {0, 9, 9, 3, 4, 8}, {{1, {1, 2}, {9, 9}}, {5, {5}, {8}}}},
        // A longer new block: its tail is a range with nothing before.
        {{1, 2}, {1, 2, 7, 7}, {{2, {}, {7, 7}}}},
        // A shorter one, with a difference just before the cut.
        {{1, 2, 3, 4}, {1, 5}, {{1, {2}, {5}}, {2, {3, 4}, {}}}},
        {{}, {6}, {{0, {}, {6}}}},
    };
    for (const auto& c : cases) {
        // For {1,2,3,4} against {1,5}: offset 1 differs (2 against 5), then offsets 2 and 3 exist
        // only before, which gives a separate range with an empty after part and not one merged
        // range.
        BlockDiff diff = CompareBlocks(c.before, c.after);
        EXPECT_EQ(diff.ranges, c.ranges);
        EXPECT_EQ(diff.beforeLength, c.before.size());
        EXPECT_EQ(diff.afterLength, c.after.size());
        // Equal is expected exactly when there are no ranges; differing lengths always give a tail
        // range.
        EXPECT_EQ(diff.Equal(), c.ranges.empty());
    }
}

TEST(BackupDiff, ReportsDifferInAddedRemovedAndChangedLines)
{
    const Lines before = {"a", "b", "c", "d", "e"};
    const struct {
        Lines after;
        ReportDiff hunks;
    } cases[] = {
        {{"a", "b", "c", "d", "e"}, {}},
        {{"a", "b", "X", "d", "e"}, {{2, 2, {"c"}, {"X"}}}},
        {{"a", "b", "c", "d", "e", "f"}, {{5, 5, {}, {"f"}}}},
        {{"new", "a", "b", "c", "d", "e"}, {{0, 0, {}, {"new"}}}},
        {{"a", "d", "e"}, {{1, 1, {"b", "c"}, {}}}},
        {{"a", "X", "c", "e", "Y"}, {{1, 1, {"b"}, {"X"}}, {3, 3, {"d"}, {}}, {5, 4, {}, {"Y"}}}},
        {{}, {{0, 0, before, {}}}},
    };
    for (const auto& c : cases) {
        // Expected hunks read {beforeStart, afterStart, removed, added}.
        ReportDiff hunks = CompareLines(before, c.after);
        EXPECT_EQ(hunks, c.hunks);
        EXPECT_EQ(Apply(before, hunks), c.after);
    }
    const LineHunk changed{0, 0, {"x"}, {"y"}}, added{0, 0, {}, {"y"}}, removed{0, 0, {"x"}, {}};
    // Kind depends only on which of removed and added are empty; the zero positions play no part.
    EXPECT_STREQ(changed.Kind(), "changed");
    EXPECT_STREQ(added.Kind(), "added");
    EXPECT_STREQ(removed.Kind(), "removed");
}

// Against a plain longest-common-subsequence table: the script is always
// valid, and shortest while the effort limit is not reached.
TEST(BackupDiff, LineScriptIsShortestAndValidOnRandomReports)
{
    // The fixed seed makes the 400 rounds the same on every run.
    std::mt19937 random(2317);
    for (int round = 0; round < 400; ++round) {
        const Lines before = RandomLines(random, 40, 4);
        const Lines after = RandomLines(random, 40, 4);
        ReportDiff shortest = CompareLines(before, after);
        ASSERT_EQ(Apply(before, shortest), after);
        // Every line outside a longest common subsequence must be removed or added, so the fewest
        // edits are |before| + |after| - 2·LCS; for a b c against a c d, LCS is 2 and the shortest
        // script has 2 edits.
        EXPECT_EQ(EditCount(shortest), before.size() + after.size() - 2 * LongestCommon(before, after));

        // The third argument is an effort limit; with 2 the script may be longer than the shortest
        // but must still apply exactly.
        ReportDiff bounded = CompareLines(before, after, 2);
        ASSERT_EQ(Apply(before, bounded), after);
        EXPECT_GE(EditCount(bounded), EditCount(shortest));
    }
}

TEST(BackupDiff, LongReportsThatDifferEverywhereStayValid)
{
    // Only every thousandth line is shared, 50 in all; only validity is checked here, not length.
    Lines before(50000), after(50000);
    for (std::size_t k = 0; k < before.size(); ++k) {
        before[k] = "old " + std::to_string(k);
        after[k] = k % 1000 == 0 ? before[k] : "new " + std::to_string(k);
    }
    ReportDiff hunks = CompareLines(before, after);
    EXPECT_EQ(Apply(before, hunks), after);
}

TEST(BackupDiff, ManyScatteredChangesBeyondTheEffortLimitAreStillFoundOneByOne)
{
    Lines before(20000), after;
    for (std::size_t k = 0; k < before.size(); ++k) {
        before[k] = "line " + std::to_string(k);
        after.push_back(k % 4 == 0 ? "changed " + std::to_string(k) : before[k]);
    }
    // Every fourth line changes, at 0, 4, 8 and so on: 20000 / 4 = 5000 changes.
    ReportDiff hunks = CompareLines(before, after, 64);  // 5,000 changes, far over the limit
    EXPECT_EQ(Apply(before, hunks), after);
    // Each changed line sits between unchanged lines, so each gets its own hunk with one line
    // removed and one added: 5000 hunks, 10000 edits.
    EXPECT_EQ(hunks.size(), 5000u);
    EXPECT_EQ(EditCount(hunks), 10000u);
}

TEST(BackupDiff, BackupsCompareBlockAndEachReport)
{
    BackupRecord before;
    before.parameterBlock = {1, 2, 3};
    before.systemLines = {"Serial Number : A"};
    before.errorLogLines = {"E-1"};
    // after starts as a copy of before, so any difference comes only from the changes made below.
    BackupRecord after = before;
    EXPECT_TRUE(CompareBackups(before, after).Equal());

    after.parameterBlock[1] = 9;
    after.errorLogLines.push_back("E-2");
    BackupDiff diff = CompareBackups(before, after);
    EXPECT_FALSE(diff.Equal());
    // Only offset 1 differs, so the block gives one range.
    EXPECT_EQ(diff.block.ranges, (std::vector<ByteRange>{{1, {2}, {9}}}));
    EXPECT_TRUE(diff.reports[0].empty());
    EXPECT_EQ(diff.reports[3], (ReportDiff{{1, 1, {}, {"E-2"}}}));
}
