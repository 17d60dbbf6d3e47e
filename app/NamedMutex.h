#pragma once
// A system-wide name that marks the program's main window as open. It is an
// abstract-namespace Unix socket ("@VAZIVO" in /proc/net/unix): other
// processes can see it, and the kernel removes it when the process ends,
// however it ends. The program itself never waits on or tests it.
#include <string>

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Claims the name. When another process holds it already, or the name
    // cannot be claimed at all, nothing is held and start-up goes on.
    void Create(const std::string& name);
    void Close();
    bool IsHeld() const { return fd_ >= 0; }
    // Whether the last Create found the name held by another process already.
    bool AlreadyExisted() const { return alreadyExisted_; }

private:
    int fd_ = -1;
    bool alreadyExisted_ = false;
};
