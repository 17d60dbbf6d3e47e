/*
 * Checks two input rules used before direct settings are sent: ParseDottedAddress turns text into
 * a normalised address or refuses it, and SerialNumberFits caps the serial number length.
 */
#include <gtest/gtest.h>

#include "params/DirectSettingsSend.h"

using vantrel::params::ParseDottedAddress;
using vantrel::params::SerialNumberFits;

// A field may have up to three digits with leading zeros, which are dropped ("010" to "10"). A
// fourth digit, a value over 255, a sign, letters, spaces at either end or an empty field all
// refuse the whole address, as does any count of fields other than four.
TEST(SettingRules, DottedAddressesAreFourFieldsOfZeroTo255)
{
    const struct {
        const char* text;
        const char* sent;  // null: refused
    } cases[] = {
        {"192.168.0.10", "192.168.0.10"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"010.001.0.1", "10.1.0.1"},
        {"256.1.1.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.4 ", nullptr},
        {" 1.2.3.4", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.0004", nullptr},
        {"-1.2.3.4", nullptr},
        {"a.b.c.d", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::string> parsed = ParseDottedAddress(c.text);
        if (c.sent)
            EXPECT_EQ(parsed, std::optional<std::string>(c.sent));
        else
            EXPECT_FALSE(parsed);
    }
}

// 16 characters is the boundary: 16 fits and 17 does not, and an empty serial number also fits.
TEST(SettingRules, SerialNumberTakesAtMost16Characters)
{
    EXPECT_TRUE(SerialNumberFits(""));
    EXPECT_TRUE(SerialNumberFits(std::string(16, 'S')));
    EXPECT_FALSE(SerialNumberFits(std::string(17, 'S')));
}
