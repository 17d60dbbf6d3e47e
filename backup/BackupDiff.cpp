/*
 * Compares two backup records: the parameter block byte by byte, and each of the four reports line
 * by line. Lines are first mapped to integers so the search compares numbers, not strings. Differ
 * splits each box at a middle snake found by a forward and a backward search, marking removed and
 * added lines. CompareLines then walks the marks into hunks. The effort limit bounds each search;
 * when it is hit the split point is the furthest forward position, which still gives a valid,
 * possibly longer, edit script.
 */
#include "backup/BackupDiff.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace vantrel::backup {

namespace {
using Index = std::ptrdiff_t;

// Lines are compared as numbers: equal lines get the same number.
struct Numbered {
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
};

Numbered NumberLines(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    // Keys are views into the input vectors, which outlive the map.
    std::unordered_map<std::string_view, uint32_t> numbers;
    numbers.reserve(before.size() + after.size());
    auto number = [&numbers](const std::string& line) {
        // The size is read before the insertion and a repeated line keeps its first number: before
        // {a, b} and after {b, c} become {0, 1} and {1, 2}.
        return numbers.emplace(line, static_cast<uint32_t>(numbers.size())).first->second;
    };
    Numbered numbered;
    numbered.before.reserve(before.size());
    numbered.after.reserve(after.size());
    for (const std::string& line : before)
        numbered.before.push_back(number(line));
    for (const std::string& line : after)
        numbered.after.push_back(number(line));
    return numbered;
}

// A rectangle of the edit graph: old lines [left, right), new lines [top, bottom).
struct Box {
    Index left, top, right, bottom;
    Index Width() const { return right - left; }
    Index Height() const { return bottom - top; }
    Index Delta() const { return Width() - Height(); }
};

struct Snake {
    Index x1, y1, x2, y2;
};

// Marks removed old lines and added new lines along a shortest edit script.
class Differ {
public:
    // The limit is at least 1, so an effort limit of 0 still lets the search advance.
    Differ(const Numbered& lines, std::size_t effortLimit)
        : a_(lines.before),
          b_(lines.after),
          limit_(static_cast<Index>(std::max<std::size_t>(effortLimit, 1))),
          removed(a_.size(), 0),
          added(b_.size(), 0)
    {
    }

    void Compare(Box box)
    {
        for (;;) {  // the tail in a loop: a long report split many times stays shallow
            // Stripping the common head and tail is cheap and shrinks the box the search has to
            // cover.
            while (box.left < box.right && box.top < box.bottom && a_[box.left] == b_[box.top]) {
                ++box.left;
                ++box.top;
            }
            while (box.left < box.right && box.top < box.bottom && a_[box.right - 1] == b_[box.bottom - 1]) {
                --box.right;
                --box.bottom;
            }
            // When one side is empty, every line left on the other side is wholly removed or
            // wholly added.
            if (box.left == box.right || box.top == box.bottom) {
                MarkAll(box);
                return;
            }
            // The head and the snake are compared recursively; the tail continues the loop.
            const Snake middle = MiddleSnake(box);
            Compare({box.left, box.top, middle.x1, middle.y1});
            Compare({middle.x1, middle.y1, middle.x2, middle.y2});
            box = {middle.x2, middle.y2, box.right, box.bottom};
        }
    }

private:
    void MarkAll(const Box& box)
    {
        std::fill(removed.begin() + box.left, removed.begin() + box.right, 1);
        std::fill(added.begin() + box.top, added.begin() + box.bottom, 1);
    }

    // The forward and backward searches meet on a snake that a shortest path
    // passes through. When that takes more than the effort limit, the box is
    // split instead at the point the forward search got furthest to (an empty
    // snake): each half is then compared on its own.
    Snake MiddleSnake(const Box& box)
    {
        // Half of Width plus Height, rounded up, is the most each search direction needs; reach
        // caps it at the effort limit.
        const Index half = (box.Width() + box.Height() + 1) / 2;
        const Index reach = std::min(half, limit_);
        const Index offset = reach + 1;
        // Diagonals from -(reach+1) to reach+1 are stored, shifted by offset to start at index 0.
        forward_.assign(static_cast<std::size_t>(2 * reach + 3), 0);
        backward_.assign(forward_.size(), 0);
        auto vf = [&](Index k) -> Index& { return forward_[static_cast<std::size_t>(k + offset)]; };
        auto vb = [&](Index c) -> Index& { return backward_[static_cast<std::size_t>(c + offset)]; };
        // These seeds make the d = 0 step start at the box's top-left corner going forward and its
        // bottom-right corner going backward.
        vf(1) = box.left;
        vb(1) = box.bottom;
        const Index delta = box.Delta();
        // With an odd delta the searches can meet only after a forward step, with an even delta
        // only after a backward step, so just one side checks for overlap.
        const bool odd = (delta & 1) != 0;

        for (Index d = 0; d <= reach; ++d) {
            for (Index k = d; k >= -d; k -= 2) {
                Index x, px;
                // Takes the move from whichever neighbouring diagonal got further: from k+1 by
                // adding a new line (x unchanged), from k-1 by removing an old one (x+1); px, py
                // mark where the snake starts.
                if (k == -d || (k != d && vf(k - 1) < vf(k + 1))) {
                    px = x = vf(k + 1);
                } else {
                    px = vf(k - 1);
                    x = px + 1;
                }
                // On diagonal k, x minus left, less y minus top, equals k.
                Index y = box.top + (x - box.left) - k;
                const Index py = (d == 0 || x != px) ? y : y - 1;
                while (x < box.right && y < box.bottom && a_[x] == b_[y]) {
                    ++x;
                    ++y;
                }
                vf(k) = x;
                const Index c = k - delta;
                // Overlap: the forward path on diagonal k has reached the backward path on the
                // same diagonal, which it numbers c = k - delta.
                if (odd && c >= -(d - 1) && c <= d - 1 && y >= vb(c))
                    return Snake{px, py, x, y};
            }
            for (Index c = d; c >= -d; c -= 2) {
                Index y, py;
                // Mirror of the forward step: vb holds y, moving upward from the bottom-right
                // corner.
                if (c == -d || (c != d && vb(c - 1) > vb(c + 1))) {
                    py = y = vb(c + 1);
                } else {
                    py = vb(c - 1);
                    y = py - 1;
                }
                const Index k = c + delta;
                Index x = box.left + (y - box.top) + k;
                const Index px = (d == 0 || y != py) ? x : x + 1;
                while (x > box.left && y > box.top && a_[x - 1] == b_[y - 1]) {
                    --x;
                    --y;
                }
                vb(c) = y;
                if (!odd && k >= -d && k <= d && x <= vf(k))
                    return Snake{x, y, px, py};
            }
        }
        // Effort limit reached without overlap: split at the point the forward search got furthest
        // to.
        Snake furthest{box.left, box.top, box.left, box.top};
        for (Index k = -reach; k <= reach; ++k) {
            const Index x = vf(k), y = box.top + (x - box.left) - k;
            // Only points inside the box count, and the one with the largest x + y wins.
            if (x <= box.right && y >= box.top && y <= box.bottom && x + y > furthest.x1 + furthest.y1)
                furthest = Snake{x, y, x, y};
        }
        return furthest;
    }

    const std::vector<uint32_t>& a_;
    const std::vector<uint32_t>& b_;
    const Index limit_;
    std::vector<Index> forward_;
    std::vector<Index> backward_;

public:
    std::vector<char> removed;
    std::vector<char> added;
};
}  // namespace

const char* LineHunk::Kind() const
{
    if (removed.empty())
        return "added";
    return added.empty() ? "removed" : "changed";
}

bool BackupDiff::Equal() const
{
    // A backup pair is equal only when the block is equal and every report has no hunk.
    return block.Equal() && std::all_of(reports.begin(), reports.end(), [](const ReportDiff& r) { return r.empty(); });
}

BlockDiff CompareBlocks(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    BlockDiff diff{before.size(), after.size(), {}};
    const std::size_t common = std::min(before.size(), after.size());
    // Runs of differing bytes become one range each: before {1,2,3,4}, after {1,9,9,4,5} gives a
    // range at 1 with {2,3} against {9,9}.
    for (std::size_t at = 0; at < common;) {
        if (before[at] == after[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < common && before[end] != after[end])
            ++end;
        diff.ranges.push_back({at, {before.begin() + static_cast<Index>(at), before.begin() + static_cast<Index>(end)},
                               {after.begin() + static_cast<Index>(at), after.begin() + static_cast<Index>(end)}});
        at = end;
    }
    // The extra bytes of the longer block form a last range at the common length, empty on the
    // shorter side; in the example above, at 4 with {} against {5}.
    if (before.size() != after.size())
        diff.ranges.push_back({common, {before.begin() + static_cast<Index>(common), before.end()},
                               {after.begin() + static_cast<Index>(common), after.end()}});
    return diff;
}

ReportDiff CompareLines(const std::vector<std::string>& before, const std::vector<std::string>& after,
                        std::size_t effortLimit)
{
    const Numbered numbered = NumberLines(before, after);
    Differ differ(numbered, effortLimit);
    differ.Compare({0, 0, static_cast<Index>(before.size()), static_cast<Index>(after.size())});

    ReportDiff hunks;
    std::size_t i = 0, j = 0;
    // Unmarked lines pair up in order; each hunk takes the removed run, then the added run, found
    // at that point: before a b c against after a x c gives one hunk at 1, 1 removing b and adding
    // x.
    while (i < before.size() || j < after.size()) {
        if (i < before.size() && j < after.size() && !differ.removed[i] && !differ.added[j]) {
            ++i;
            ++j;
            continue;
        }
        LineHunk hunk;
        hunk.beforeStart = i;
        hunk.afterStart = j;
        for (; i < before.size() && differ.removed[i]; ++i)
            hunk.removed.push_back(before[i]);
        for (; j < after.size() && differ.added[j]; ++j)
            hunk.added.push_back(after[j]);
        if (hunk.removed.empty() && hunk.added.empty())
            break;  // unmarked lines always pair up; this only guards the walk
        hunks.push_back(std::move(hunk));
    }
    return hunks;
}

BackupDiff CompareBackups(const BackupRecord& before, const BackupRecord& after)
{
    BackupDiff diff;
    diff.block = CompareBlocks(before.parameterBlock, after.parameterBlock);
    // Pointers to members let one loop fill reports[r] from the same list of both records.
    const std::vector<std::string> BackupRecord::*lists[ReportCount] = {
        &BackupRecord::systemLines, &BackupRecord::networkConfigLines, &BackupRecord::suppliesLines,
        &BackupRecord::errorLogLines};
    for (std::size_t r = 0; r < ReportCount; ++r)
        diff.reports[r] = CompareLines(before.*lists[r], after.*lists[r]);
    return diff;
}

}  // namespace vantrel::backup
