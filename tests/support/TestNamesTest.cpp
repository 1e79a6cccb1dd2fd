// Every parameterised case is named by its suite's name generator, never by its position, so
// that `ctest -R` on a full name finds the same case in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

TEST(TestNamesTest, EveryParameterisedCaseHasAGeneratedName) {
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            if (info.value_param() == nullptr) continue;
            std::string name = info.name();
            std::string last = name.substr(name.rfind('/') + 1);
            EXPECT_FALSE(std::all_of(last.begin(), last.end(),
                                     [](unsigned char c) { return std::isdigit(c); }))
                << suite.name() << "." << name << " is named by its position";
        }
    }
}

}  // namespace
