// scripts/function-lengths.py: every kind of function found with its body's length (members,
// constructors past their initialiser lists and the lambdas in them, lambdas in tables), braces
// in comments, literals and data not taken for functions, and the limit's exit code on both sides
// of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/SimProcess.h"
#include "tools/sim/DeviceRoot.h"

namespace {
namespace fs = std::filesystem;

// A function of `lines` body lines, brace to brace, named `name`.
std::string function(const std::string& head, int lines) {
    std::string body = head + " {\n";
    for (int i = 2; i < lines; ++i) body += "    work();\n";
    return body + "}\n";
}

class FunctionLengthsTest : public testing::Test {
  protected:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder_.path() / name) << text;
    }
    testing_support::SimResult run(const std::string& options = "") {
        return testing_support::runSim({"-c", std::string("python3 ") + FERROWICK_SOURCE_DIR +
                                                  "/scripts/function-lengths.py --top 100 " +
                                                  options + " " + folder_.path().string()},
                                       "", "/bin/bash");
    }
    std::string where(const std::string& file, int line) const {
        return (folder_.path() / file).string() + ":" + std::to_string(line);
    }

  private:
    sim::DeviceRoot folder_{std::nullopt};
};

TEST_F(FunctionLengthsTest, FindsEveryKindOfFunctionWithItsBodyLength) {
    write("Kinds.cpp",
          "#include <x>\n"                                                       // 1
          "#define BLOCK { {\n"                                                  // 2
          "namespace outer {\n"                                                  // 3
          "// a comment { that opens braces\n"                                   // 4
          "const Row rows[] = {{\"a{\", 1}}, more[]{{\"b\", 2}};\n"              // 5
          "class Widget : public Base {\n"                                       // 6
          "  public:\n"                                                          // 7
          "    Widget() : count_{0}, on_([this] { ping(); }), name_(\"}\") {\n"  // 8
          "        start();\n"                                                   // 9
          "    }\n"                                                              // 10
          "    int size() const override { return count_; }\n"                   // 11
          "    int count_{0};\n"                                                 // 12
          "};\n"                                                                 // 13
          "template <typename T>\n"                                              // 14
          "T twice(T value) noexcept {\n"                                        // 15
          "    auto inner = [&] { if (value) { return R\"({)\"; } };\n"          // 16
          "    return value + value;\n"                                          // 17
          "}\n"                                                                  // 18
          "const Command commands[] = {\n"                                       // 19
          "    {\"tap\", [](Context& c) {\n"                                     // 20
          "         c.tap();\n"                                                  // 21
          "     }},\n"                                                           // 22
          "};\n"                                                                 // 23
          "}  // namespace outer\n"                                              // 24
          "extern \"C\" {\n"                                                     // 25
          "int Widget::operator()(int a) { return a; }\n"                        // 26
          "}\n");                                                                // 27
    const testing_support::SimResult result = run();
    ASSERT_EQ(result.code, 0) << result.err;
    for (const auto& [line, length, name] : {std::tuple{8, 3, "Widget"},
                                             {8, 1, "(lambda)"},
                                             {11, 1, "size"},
                                             {15, 4, "twice"},
                                             {20, 3, "(lambda)"},
                                             {26, 1, "Widget::operator()"}}) {
        EXPECT_NE(result.out.find(std::to_string(length) + "  " + where("Kinds.cpp", line) + "  " +
                                  name + "\n"),
                  std::string::npos)
            << name << " in\n"
            << result.out;
    }
    EXPECT_NE(result.out.find("\n6 functions\n"), std::string::npos) << result.out;
}

TEST_F(FunctionLengthsTest, TheLimitFailsOnlyPastItAndNamesTheFunction) {
    write("Long.cpp", function("void Shell::run(int argc)", 81) + function("void fits()", 80));
    const testing_support::SimResult past80 = run("--limit 80");
    EXPECT_EQ(past80.code, 1);
    EXPECT_EQ(past80.err, "over 80 lines: " + where("Long.cpp", 1) + " Shell::run (81 lines)\n");
    const testing_support::SimResult at81 = run("--limit 81");
    EXPECT_EQ(at81.code, 0) << at81.err;
    EXPECT_EQ(at81.err, "");
}

TEST_F(FunctionLengthsTest, AFolderThatIsNotThereIsRefused) {
    const testing_support::SimResult result =
        testing_support::runSim({"-c", std::string("python3 ") + FERROWICK_SOURCE_DIR +
                                           "/scripts/function-lengths.py /nonexistent-folder"},
                                "", "/bin/bash");
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.err.find("/nonexistent-folder: no such folder"), std::string::npos)
        << result.err;
}

}  // namespace
