#pragma once
// One vantrel run on a thread of its own, whose output lines a test reads as
// they come, and which a test stops as SIGINT or SIGTERM would.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/Vantrel.h"
#include "cli/WatchCommands.h"

// An output the command writes on its thread while the test reads its lines.
class Lines : public std::streambuf {
public:
    // The complete lines so far, once there are `count` (generously bounded).
    std::vector<std::string> WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        grew_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= count; });
        return lines_;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override
    {
        {
            std::lock_guard lock(mutex_);
            for (std::streamsize i = 0; i < n; ++i) {
                if (text[i] == '\n') {
                    lines_.push_back(std::exchange(partial_, {}));
                } else {
                    partial_ += text[i];
                }
            }
        }
        grew_.notify_all();
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable grew_;
    std::vector<std::string> lines_;
    std::string partial_;
};

// One vantrel run on its own thread; Stop() is what SIGINT or SIGTERM does.
class Running {
public:
    Running(vantrel::link::UsbBus& bus, std::vector<std::string> arguments) : out_(&outLines), err_(&errLines)
    {
        thread_ = std::thread([this, &bus, arguments] {
            vantrel::cli::Environment environment{&bus, out_, err_, false, &stop_};
            status_ = vantrel::cli::RunVantrel(arguments, environment);
            ended_ = std::chrono::steady_clock::now();
        });
    }
    ~Running()
    {
        stop_.Request();
        if (thread_.joinable())
            thread_.join();
    }
    // Asks it to end and returns its exit status and how long it took to end.
    int Stop(std::chrono::steady_clock::duration& took)
    {
        auto asked = std::chrono::steady_clock::now();
        stop_.Request();
        thread_.join();
        took = ended_ - asked;
        return status_;
    }
    int Join()
    {
        thread_.join();
        return status_;
    }

    Lines outLines, errLines;

private:
    std::ostream out_, err_;
    vantrel::cli::StopRequest stop_;
    int status_ = -1;
    std::chrono::steady_clock::time_point ended_;
    std::thread thread_;
};
