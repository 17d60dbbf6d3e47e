#include "app/NamedMutex.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel::app {

namespace {
// A holder that accepts but never hands anything over does not hold up start-up for long.
constexpr int ReceiveTimeoutSeconds = 2;
constexpr int Attempts = 3;

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Whether `fd` is a socket bound to the abstract name `name`.
bool BoundTo(int fd, const std::string& name)
{
    sockaddr_un bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sun_family != AF_UNIX)
        return false;
    const std::size_t pathLength = length - offsetof(sockaddr_un, sun_path);
    return pathLength == name.size() + 1 && bound.sun_path[0] == '\0' &&
           std::memcmp(bound.sun_path + 1, name.data(), name.size()) == 0;
}
}  // namespace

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
    if (name.empty() || name.size() + 1 > sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    for (int attempt = 0; attempt < Attempts; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (::listen(fd, 16) != 0) {
                ::close(fd);
                return;
            }
            fd_ = fd;
            StartServing();
            return;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE)
            return;
        alreadyExisted_ = true;
        // Taken: ask the holder for its socket. Between our bind and connect
        // the last holder may have gone, which frees the name: then bind again.
        if (ReceiveShared(&address, length, name) != Share::Retry)
            return;
    }
}

namespace {
// The message that hands the named socket from a holder to a new copy: one
// byte of data and room for one descriptor.
struct HandOver {
    HandOver()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    char byte = 'V';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};
}  // namespace

NamedMutex::Share NamedMutex::ReceiveShared(const void* address, unsigned length, const std::string& name)
{
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return Share::GiveUp;
    if (::connect(client, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0) {
        const int error = errno;
        ::close(client);
        // Refused: the holder is gone (the name is free again) or does not listen.
        return error == ECONNREFUSED ? Share::Retry : Share::GiveUp;
    }
    timeval timeout{ReceiveTimeoutSeconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    HandOver handOver;
    msghdr& message = handOver.message;
    ssize_t received;
    do {
        received = ::recvmsg(client, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    ::close(client);
    if (received == 0)
        return Share::Retry;  // the holder closed before it could hand the socket on
    if (received < 0)
        return Share::GiveUp;

    int shared = -1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS &&
            part->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&shared, CMSG_DATA(part), sizeof shared);
            break;
        }
    }
    if (shared < 0)
        return Share::GiveUp;
    // Only the socket that carries the name is held; anything else is not ours.
    if (!BoundTo(shared, name)) {
        ::close(shared);
        return Share::GiveUp;
    }
    fd_ = shared;
    StartServing();
    return Share::Received;
}

void NamedMutex::StartServing()
{
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0)
        return;  // the name is held; later copies then share it through another holder, or not at all
    server_ = std::thread([this] { Serve(); });
}

void NamedMutex::Serve()
{
    for (;;) {
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents & (POLLERR | POLLNVAL))
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        // Non-blocking: another holder may have taken this connection already.
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        HandOver handOver;
        msghdr& message = handOver.message;
        cmsghdr* part = CMSG_FIRSTHDR(&message);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(part), &fd_, sizeof fd_);
        ::sendmsg(client, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(client);
    }
}

void NamedMutex::Close()
{
    if (server_.joinable()) {
        const uint64_t one = 1;
        ssize_t written;
        do {
            written = ::write(wake_, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
        server_.join();
    }
    CloseFd(wake_);
    CloseFd(fd_);
}

}  // namespace vantrel::app
