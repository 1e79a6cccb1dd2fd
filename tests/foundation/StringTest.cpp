// isEqualToString:, which every keep decision of the kill pass asks three times an application:
// texts are equal by their characters only, and anything that is no text is unequal.
#include <gtest/gtest.h>

#include "host/FoundationCalls.h"
#include "tests/support/DeviceFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using namespace host::literals;

class StringTest : public DeviceTest {};

TEST_F(StringTest, TextsAreEqualByTheirCharactersOnly) {
    bootSwitcher();
    host::AutoreleasePool pool;
    id mail = host::string("com.example.mail");
    id empty = host::string("");
    id number = host::send<id>(objc_getClass("NSNumber"), "numberWithBool:"_sel, BOOL{YES});
    const struct {
        id self;
        id other;
        BOOL equal;
    } cases[] = {{mail, mail, YES},
                 {mail, host::string("com.example.mail"), YES},
                 {mail, host::string("com.example.mai"), NO},
                 {mail, empty, NO},
                 {empty, host::string(""), YES},
                 {mail, number, NO},
                 {mail, nil, NO}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(host::send<BOOL>(cases[i].self, "isEqualToString:"_sel, cases[i].other),
                  cases[i].equal)
            << "case " << i;
    }
}

}  // namespace
}  // namespace foundation_tests
