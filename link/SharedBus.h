#pragma once
// One bus for several threads at once: each user (a worker serving one
// printer, a watcher) takes a view of its own, a UsbBus with its own action
// scope (claims held per action, the cancel token), trace, recording and
// printer choice. The views pass their device searches, claims, releases and
// kernel device ID reads on to the one bus underneath, one at a time; the
// transfers of a claimed port run beside each other, each printer on its own
// claim.
#include <memory>
#include <mutex>

#include "link/UsbBus.h"

namespace vantrel::link {

class SharedBus {
public:
    // Borrows `bus`, which outlives the SharedBus and every view of it. While
    // views are in use, nothing else uses `bus`.
    explicit SharedBus(UsbBus& bus) : bus_(bus) {}
    SharedBus(const SharedBus&) = delete;
    SharedBus& operator=(const SharedBus&) = delete;

    // A new view; it and its ports must not outlive this SharedBus.
    std::unique_ptr<UsbBus> View();

private:
    class ViewBus;
    UsbBus& bus_;
    std::mutex mutex_;  // over every call on bus_ but the claimed ports' transfers
};

}  // namespace vantrel::link
