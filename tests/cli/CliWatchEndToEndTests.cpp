// vantrel list --watch and vantrel wait through the real binary, with
// printers plugged in and out of the umockdev bed through the launcher's
// control FIFO (the uevents a kernel sends reach libusb's hotplug).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The launcher running vantrel, its standard output read line by line.
class Launched {
public:
    // arguments is taken by value so each word's data() is a mutable char* for execv. If pipe
    // fails, the object stays at pid_ -1 and out_ -1.
    explicit Launched(std::vector<std::string> arguments)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        // In the child, standard output becomes the pipe. execv runs argv[0] as a path with no
        // PATH search, and _exit(127) ends the child if the exec fails.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (std::string& word : arguments)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent keeps only the read end, so a read sees end of file once the child and its
        // descendants have closed the pipe.
        out_ = out[0];
    }
    ~Launched()
    {
        // A child never waited for is killed and reaped, so a failing test leaves no launcher
        // running.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    // The next line, once there (generously bounded); nothing at the end.
    std::optional<std::string> Line()
    {
        // One 20-second deadline covers the whole call. A complete buffered line is returned
        // first; a poll that times out or fails, end of file or a read error gives nullopt. A last
        // line without "\n" is never returned.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (true) {
            if (std::size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd wait{out_, POLLIN, 0};
            if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char buffer[512];
            ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    void Signal(int number) { ::kill(pid_, number); }
    int Wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // As in a shell, a child killed by a signal reports 128 plus the signal number. Storing
        // the status also stops the destructor from killing the child.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

class WatchEndToEnd : public ::testing::Test {
protected:
    // The FIFO path includes this process's id. Any leftover file is removed first so the launcher
    // can create its own.
    WatchEndToEnd() : fifo_(fs::temp_directory_path() / ("vantrel-control-" + std::to_string(::getpid())))
    {
        fs::remove(fifo_);
    }
    ~WatchEndToEnd() override { fs::remove(fifo_); }

    std::vector<std::string> Launcher(const std::string& printers, std::vector<std::string> vantrel) const
    {
        // The launcher gets the number of printers and the control FIFO, then "--", the vantrel
        // binary and vantrel's own arguments.
        std::vector<std::string> arguments = {LAUNCHER_PATH, "--printers", printers, "--control", fifo_.string(), "--",
                                              VANTREL_PATH};
        arguments.insert(arguments.end(), vantrel.begin(), vantrel.end());
        return arguments;
    }
    // One control line; the FIFO is there once the launcher made it (waited for, generously bounded).
    bool Control(const std::string& line) const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int fd = -1;
        // Opening a FIFO for writing with O_NONBLOCK fails until the file exists and a reader has
        // it open, so this loop waits for the launcher to be ready.
        while ((fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0)
            return false;
        std::string text = line + "\n";
        bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written;
    }

    fs::path fifo_;
};
}  // namespace

TEST_F(WatchEndToEnd, ListWatchFollowsThePrintersPluggedInAndOutUntilInterrupted)
{
    // The launcher starts with one printer, so the first line is a JSON array with just
    // usb:1-1:1.0.
    Launched watch(Launcher("1", {"list", "--watch", "--json"}));
    std::optional<std::string> present = watch.Line();
    ASSERT_TRUE(present);
    json listed = json::parse(*present);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["path"], "usb:1-1:1.0");

    ASSERT_TRUE(Control("plug 3"));
    std::optional<std::string> arrived = watch.Line();
    ASSERT_TRUE(arrived);
    json arrival = json::parse(*arrived);
    EXPECT_EQ(arrival["event"], "arrived");
    EXPECT_EQ(arrival["path"], "usb:1-3:1.0");
    EXPECT_EQ(arrival["manufacturer"], "Vantrel");

    // The time from the unplug command to the "left" line is printed, never asserted.
    auto unplugged = Clock::now();
    ASSERT_TRUE(Control("unplug 1"));
    std::optional<std::string> left = watch.Line();
    auto seen = Clock::now() - unplugged;
    ASSERT_TRUE(left);
    json departure = json::parse(*left);
    EXPECT_EQ(departure["event"], "left");
    EXPECT_EQ(departure["path"], "usb:1-1:1.0");
    std::printf("from unplug on the FIFO to the line of list --watch: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(seen).count()));

    // Back at the same port: a new device.
    ASSERT_TRUE(Control("plug 1"));
    std::optional<std::string> back = watch.Line();
    ASSERT_TRUE(back);
    EXPECT_EQ(json::parse(*back)["event"], "arrived");
    EXPECT_EQ(json::parse(*back)["path"], "usb:1-1:1.0");

    // SIGINT ends the watch with status 0, and the launcher must then have removed its FIFO.
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);
    EXPECT_FALSE(fs::exists(fifo_)) << "the launcher removes the FIFO it made";
}

TEST_F(WatchEndToEnd, WaitEndsWhenThePrinterIsPluggedIn)
{
    Launched wait(Launcher("0", {"--printer", "usb:1-2:1.0", "wait", "--timeout", "60"}));
    // usb:1-1:1.0 arrives first and must not end the wait; only usb:1-2:1.0 does.
    ASSERT_TRUE(Control("plug 1"));  // not the one it waits for
    ASSERT_TRUE(Control("plug 2"));
    std::optional<std::string> line = wait.Line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("arrived  usb:1-2:1.0 ", 0), 0u) << *line;
    EXPECT_EQ(wait.Wait(), 0);

    // With no printer arriving, the half-second timeout ends the wait with status 3.
    Launched none(Launcher("0", {"wait", "--timeout", "0.5"}));
    EXPECT_EQ(none.Wait(), 3);
}

TEST_F(WatchEndToEnd, BackupAllWatchBacksUpEachPrinterPluggedInUntilTerminated)
{
    const fs::path folder = fs::temp_directory_path() / ("vantrel-watch-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // Starting with no printers, the backup happens only when usb:1-2:1.0 is plugged in through
    // the FIFO.
    Launched watch(Launcher("0", {"backup", "--all", "--watch", "--jobs", "2", folder.string()}));
    ASSERT_TRUE(Control("plug 2"));
    std::optional<std::string> line = watch.Line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("usb:1-2:1.0  ", 0), 0u) << *line;
    EXPECT_NE(line->find("  ok: saved " + (folder / "").string()), std::string::npos) << *line;

    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(), 0);
    // Exactly one file is saved: one printer, backed up once.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
    fs::remove_all(folder);
}

// --jobs through libusb: four claims at once on one context give the lines
// and the files of one after another.
TEST_F(WatchEndToEnd, BackupAllWithJobsGivesWhatOneAfterAnotherGives)
{
    const fs::path folder = fs::temp_directory_path() / ("vantrel-jobs-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // The run's own folder path is replaced with FOLDER in each line, so runs writing to different
    // folders can be compared. Lines are read until end of file or timeout.
    auto run = [&](const std::string& jobs) {
        Launched backup(Launcher("4", {"backup", "--all", "--jobs", jobs, (folder / jobs).string()}));
        std::vector<std::string> lines;
        while (std::optional<std::string> line = backup.Line()) {
            const std::string dir = (folder / jobs).string();
            for (std::size_t at; (at = line->find(dir)) != std::string::npos;)
                line->replace(at, dir.size(), "FOLDER");
            lines.push_back(*line);
        }
        EXPECT_EQ(backup.Wait(), 0);
        return lines;
    };
    // The four-job run must give the same four lines, in the same order, as the one-job run.
    std::vector<std::string> after = run("1"), atOnce = run("4");
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(atOnce, after);
    // Every file name from the one-job run also exists in the four-job folder, and that folder
    // holds exactly four files.
    for (const auto& entry : fs::directory_iterator(folder / "1"))
        EXPECT_TRUE(fs::exists(folder / "4" / entry.path().filename())) << entry.path();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "4"), {}), 4);
    fs::remove_all(folder);
}
