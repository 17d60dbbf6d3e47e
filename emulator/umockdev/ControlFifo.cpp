/*
 * Parses control lines and reads them from a FIFO on a thread of its own. Create makes the FIFO,
 * or takes an existing one, then opens it and a stop pipe; Start stores the callback and starts
 * the thread. Read polls both descriptors, splits the FIFO's bytes into lines and hands each one
 * on. The destructor writes to the stop pipe to wake the poll, joins the thread, closes the
 * descriptors and unlinks the FIFO only when Create made it.
 */
#include "emulator/umockdev/ControlFifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace vantrel::emulator::umockdev {

std::optional<ControlCommand> ParseControlLine(const std::string& line)
{
    std::istringstream words(line);
    std::string verb, extra;
    int port = 0;
    // The read fails on a port that is no number; a third word ("plug 3 x") rejects the line.
    if (!(words >> verb >> port) || (words >> extra))
        return std::nullopt;
    // "plug 0" and "plug 9" are rejected here, before the verb is checked.
    if (port < 1 || port > MaxControlPort)
        return std::nullopt;
    if (verb == "plug")
        return ControlCommand{ControlCommand::Kind::Plug, port};
    if (verb == "unplug")
        return ControlCommand{ControlCommand::Kind::Unplug, port};
    return std::nullopt;
}

bool ControlFifo::Create(const std::string& path, std::string& error)
{
    path_ = path;
    if (::mkfifo(path.c_str(), 0600) == 0) {
        made_ = true;
    } else {
        // errno is saved before stat can change it, so the message reports the failure of mkfifo.
        int failure = errno;
        struct stat existing {};
        // An existing path is accepted only when it is a FIFO; made_ stays false, so the
        // destructor leaves it in place.
        if (failure != EEXIST || ::stat(path.c_str(), &existing) != 0 || !S_ISFIFO(existing.st_mode)) {
            error = "cannot make the FIFO " + path + ": " + std::strerror(failure);
            return false;
        }
    }
    // Opened for writing too, so that the last writer closing it is no end
    // of file and the open does not wait for a writer.
    fifo_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fifo_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        error = "cannot open the FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void ControlFifo::Start(std::function<void(const std::string& line)> onLine)
{
    onLine_ = std::move(onLine);
    // onLine_ is set before the thread starts, and the thread uses this, which the destructor's
    // join keeps alive.
    thread_ = std::thread([this] { Read(); });
}

ControlFifo::~ControlFifo()
{
    // One byte wakes Read's poll; it is skipped when the stop pipe was never made.
    if (stopPipe_[1] >= 0) {
        char stop = 0;
        while (::write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : {fifo_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            ::close(fd);
    if (made_)
        ::unlink(path_.c_str());
}

void ControlFifo::Read()
{
    std::string pending;
    char buffer[256];
    while (true) {
        pollfd waits[2] = {{fifo_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop is checked before any read, so it ends the thread even while FIFO data waits.
        if (waits[1].revents)
            return;
        ssize_t got = ::read(fifo_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Any failed read, or an end of file, ends the thread.
        if (got <= 0)
            return;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            // A line excludes its line feed; "plug 3\nunp" hands on "plug 3" and keeps "unp" for
            // the next read.
            pending.erase(0, end + 1);
            onLine_(line);
        }
    }
}

}  // namespace vantrel::emulator::umockdev
