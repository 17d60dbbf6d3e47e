#include "app/NamedMutex.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NamedMutex::~NamedMutex()
{
    Close();
}

void NamedMutex::Create(const std::string& name)
{
    Close();
    alreadyExisted_ = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract namespace: a leading zero byte, then the name, no file on disk.
    if (name.size() + 1 > sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        alreadyExisted_ = errno == EADDRINUSE;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

void NamedMutex::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
