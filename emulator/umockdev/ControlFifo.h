#pragma once
// The launcher's control channel: a FIFO that a test or a technician writes
// lines into ("plug 3", "unplug 3"), read on a thread of its own and acted on
// at once. Any number of writers may come and go.
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vantrel::emulator::umockdev {

struct ControlCommand {
    enum class Kind { Plug, Unplug };
    Kind kind = Kind::Plug;
    int port = 0;  // 1 to MaxControlPort
};
inline constexpr int MaxControlPort = 8;

// "plug K" or "unplug K" (K from 1 to 8, blanks around the words allowed);
// nothing for any other line.
std::optional<ControlCommand> ParseControlLine(const std::string& line);

class ControlFifo {
public:
    // Makes the FIFO at `path` (an existing FIFO is taken as it is); false
    // with `error` when that fails.
    bool Create(const std::string& path, std::string& error);
    // Reads lines from now on and hands each to `onLine` on the reading thread.
    void Start(std::function<void(const std::string& line)> onLine);
    // Stops reading, joins the thread, and removes the FIFO it made.
    ~ControlFifo();

private:
    void Read();

    std::string path_;
    bool made_ = false;
    int fifo_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::function<void(const std::string&)> onLine_;
    std::thread thread_;
};

}  // namespace vantrel::emulator::umockdev
