// How a cause reads to people: the time-out of a request that ran out, as it
// was given.
#include <gtest/gtest.h>

#include "link/ActionOutcome.h"

using vantrel::link::FailureCause;
using vantrel::link::UsbErrorTimeout;

TEST(FailureCause, ATimeOutIsShownAsGivenWholeSecondsInSecondsElseInMilliseconds)
{
    // Whole multiples of 1000 are shown in seconds and anything else in milliseconds, so 10000
    // becomes "10 s" while 10001 and 999 stay in ms.
    const struct {
        unsigned timeoutMs;
        const char* shown;
    } cases[] = {
        {10000, "10 s"},  {5000, "5 s"},    {1000, "1 s"},     {60000, "60 s"},
        {1500, "1500 ms"}, {200, "200 ms"}, {999, "999 ms"}, {10001, "10001 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        FailureCause cause;
        cause.kind = FailureCause::Kind::Usb;
        cause.request = "bulk IN transfer";
        cause.path = "usb:1-1:1.0";
        cause.usb = UsbErrorTimeout;
        cause.timeoutMs = c.timeoutMs;
        // Brief is the sentence alone; Summary adds the request, the path and the libusb error
        // name and text in parentheses.
        EXPECT_EQ(cause.Brief(), std::string("the printer did not answer within ") + c.shown);
        EXPECT_EQ(cause.Summary(), std::string("the printer did not answer within ") + c.shown +
                                       " (bulk IN transfer on usb:1-1:1.0: LIBUSB_ERROR_TIMEOUT, operation timed out)");
    }
}
