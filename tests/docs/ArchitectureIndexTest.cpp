// ARCHITECTURE.md's behaviour index and settings-key table against the tree: every file a row
// names exists, every function it names is defined there, and every file the key table names
// reads the key. A rename that leaves the map behind fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DocumentSections.h"
#include "tests/support/HostFiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = FERROWICK_SOURCE_DIR;

std::string escapeForRegex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Past the parameter list that opens at `open` and any trailing qualifiers: is it a body?
bool bodyFollows(const std::string& text, std::size_t open) {
    int depth = 0;
    std::size_t at = open;
    for (; at < text.size(); ++at) {
        if (text[at] == '(') ++depth;
        if (text[at] == ')' && --depth == 0) break;
    }
    static const std::regex qualifiers(R"(^(\s|const\b|override\b|noexcept\b)*\{)");
    return at < text.size() && std::regex_search(text.substr(at + 1, 200), qualifiers);
}

// The index's rule: a line that reads, after its indentation, a return type, the name and its
// parameter list, followed by the body's brace; or, for a record, `struct Name {`.
bool defines(const std::string& text, const std::string& name) {
    const std::string escaped = escapeForRegex(name);
    const std::regex function(R"(^[ \t]*(__attribute__\(\([\w, ]*\)\)[ \t]*)?(extern "C"[ \t]+)?)"
                              R"([\w:<>,*&][\w:<>,*& \t]*[ \t*&])" +
                              escaped + R"(\()");
    const std::regex record(R"(^[ \t]*struct[ \t]+)" + escaped + R"(\b[^;{]*\{)");
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        std::smatch match;
        if (std::regex_search(line, record)) return true;
        if (std::regex_search(line, match, function) &&
            bodyFollows(text, lineStart + match.position(0) + match.length(0) - 1))
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

std::vector<std::string> codeSpans(const std::string& cell) {
    static const std::regex span("`([^`]+)`");
    std::vector<std::string> spans;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), span);
         it != std::sregex_iterator(); ++it)
        spans.push_back((*it)[1]);
    return spans;
}

struct TableRow {
    int line;
    std::string text;
    std::vector<std::string> cells;
};

// The body rows of every table under the level-two heading `heading`, up to the next one.
std::vector<TableRow> tableRows(const std::string& heading) {
    const testing_support::HeadingSection section =
        testing_support::headingSection("ARCHITECTURE.md", "## " + heading);
    std::istringstream in(section.text);
    std::vector<TableRow> rows;
    bool headerSeen = false;
    std::string text;
    for (int line = section.line; std::getline(in, text); ++line) {
        if (text.rfind("|", 0) != 0) {
            headerSeen = false;
        } else if (!headerSeen) {
            headerSeen = true;  // the column names
        } else if (text.rfind("|---", 0) != 0) {
            TableRow row{line, text, {}};
            std::istringstream cells(text.substr(1));
            for (std::string cell; std::getline(cells, cell, '|');) row.cells.push_back(cell);
            rows.push_back(row);
        }
    }
    return rows;
}

std::string where(const TableRow& row) {
    return "ARCHITECTURE.md:" + std::to_string(row.line) + ": " + row.text;
}

TEST(ArchitectureIndexTest, TheRuleTellsDefinitionsFromDeclarationsCallsAndMentions) {
    struct Case {
        const char* text;
        const char* name;
        bool defined;
    };
    const Case cases[] = {
        {"void killApps(id self, SEL) {\n}", "killApps", true},
        {"template <Generation G>\nid button(id self, SEL,\n          CGSize size) {", "button",
         true},
        {"BOOL RunLoop::idle() const {", "RunLoop::idle", true},
        {"extern \"C\" void MSHook(Class c,\n    SEL s) {", "MSHook", true},
        {"__attribute__((constructor)) void install() {", "install", true},
        {"struct State : Payload {", "State", true},
        {"void killApps(id self, SEL);", "killApps", false},
        {"    killApps(self, nullptr);\n    if (x) {", "killApps", false},
        {"    return killApps(self, nullptr);", "killApps", false},
        {"// void killApps(id self, SEL) {", "killApps", false},
        {"void killAppsNow(id self, SEL) {", "killApps", false},
        {"void RunLoop::idle() {", "idle", false},
        {"struct State;", "State", false},
    };
    for (const Case& c : cases) EXPECT_EQ(defines(c.text, c.name), c.defined) << c.text;
}

TEST(ArchitectureIndexTest, EveryRowNamesAFileThatDefinesItsFunctions) {
    const std::vector<TableRow> rows = tableRows("Behaviour index");
    ASSERT_FALSE(rows.empty()) << "no table under \"## Behaviour index\" in ARCHITECTURE.md";
    for (const TableRow& row : rows) {
        ASSERT_EQ(row.cells.size(), 3u) << where(row);
        const std::vector<std::string> files = codeSpans(row.cells[1]);
        const std::vector<std::string> functions = codeSpans(row.cells[2]);
        ASSERT_EQ(files.size(), 1u) << "one file a row: " << where(row);
        EXPECT_FALSE(functions.empty()) << "no function named: " << where(row);
        const fs::path path = kSourceDir / files[0];
        if (!fs::is_regular_file(path)) {
            ADD_FAILURE() << files[0] << " does not exist: " << where(row);
            continue;
        }
        const std::string text = testing_support::fileContents(path);
        for (const std::string& function : functions)
            EXPECT_TRUE(defines(text, function))
                << function << " is not defined in " << files[0] << ": " << where(row);
    }
}

TEST(ArchitectureIndexTest, EverySettingsKeyIsReadInTheFilesItsRowNames) {
    const std::vector<TableRow> rows = tableRows("Settings keys");
    ASSERT_FALSE(rows.empty()) << "no table under \"## Settings keys\" in ARCHITECTURE.md";
    for (const TableRow& row : rows) {
        ASSERT_GE(row.cells.size(), 2u) << where(row);
        const std::vector<std::string> keys = codeSpans(row.cells.front());
        const std::vector<std::string> files = codeSpans(row.cells.back());
        ASSERT_FALSE(keys.empty()) << "no key: " << where(row);
        EXPECT_FALSE(files.empty()) << "no file: " << where(row);
        for (const std::string& file : files) {
            const fs::path path = kSourceDir / file;
            if (!fs::is_regular_file(path)) {
                ADD_FAILURE() << file << " does not exist: " << where(row);
                continue;
            }
            EXPECT_NE(testing_support::fileContents(path).find(keys.front()), std::string::npos)
                << file << " does not mention " << keys.front() << ": " << where(row);
        }
    }
}

}  // namespace
