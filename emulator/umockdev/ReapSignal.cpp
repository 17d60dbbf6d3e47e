/*
 * Turns a path into a FIFO that polls writable only while it is empty. The constructor makes the
 * FIFO, opens it and blocks it. Ready drains the FIFO, and Block puts one byte back.
 */
#include "emulator/umockdev/ReapSignal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vantrel::emulator::umockdev {

ReapSignal::ReapSignal(const std::string& path)
{
    g_autofree gchar* directory = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(directory, 0755);
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0666) != 0)
        throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
    // Non-blocking, so Ready's drain loop ends when the FIFO is empty instead of waiting.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    ::fcntl(fd_, F_SETPIPE_SZ, 4096);
    Block();
}

ReapSignal::~ReapSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ReapSignal::Ready()
{
    uint8_t byte;
    while (::read(fd_, &byte, 1) == 1) {
    }
}

void ReapSignal::Block()
{
    uint8_t byte = 0;
    int available = 0;
    // Bytes already waiting mean the FIFO is blocked, so calling Block again adds nothing.
    if (::ioctl(fd_, FIONREAD, &available) == 0 && available > 0)
        return;
    [[maybe_unused]] ssize_t n = ::write(fd_, &byte, 1);
}

}  // namespace vantrel::emulator::umockdev
