#pragma once
// A system-wide name that marks the program's main window as open. It is an
// abstract-namespace Unix socket ("@VAZIVO" in /proc/net/unix): other
// processes can see it, and the kernel removes it when the last process that
// holds it ends, however it ends. The program itself never waits on or tests it.
//
// Like a named kernel object, the name lives while any copy holds it. The
// first copy binds the name and listens on it; a copy that finds the name
// taken connects to it and is handed the very same socket (SCM_RIGHTS), so
// both hold one socket and the name stays until the last of them closes it.
// Every holder hands the socket on to later copies from a small thread of its
// own, so a busy user-interface thread never holds up another copy's start.
#include <string>
#include <thread>

namespace vantrel::app {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Claims the name, or shares it when another copy holds it already. When
    // the name cannot be claimed or shared (a program that is not a copy of
    // this one holds it), nothing is held and start-up goes on.
    void Create(const std::string& name);
    void Close();
    bool IsHeld() const { return fd_ >= 0; }
    // Whether the last Create found the name held by another holder already.
    bool AlreadyExisted() const { return alreadyExisted_; }

private:
    enum class Share { Received, Retry, GiveUp };
    Share ReceiveShared(const void* address, unsigned length, const std::string& name);
    void StartServing();
    void Serve();

    int fd_ = -1;    // the bound, listening socket that carries the name
    int wake_ = -1;  // eventfd that ends the serving thread
    std::thread server_;
    bool alreadyExisted_ = false;
};

}  // namespace vantrel::app
