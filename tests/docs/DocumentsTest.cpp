// The documents beside the code: every file they link exists, every document of docs/ is reached
// from the README, and the scenario language's table names exactly the commands of the table the
// runner dispatches from.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DocumentSections.h"
#include "tests/support/HostFiles.h"
#include "tools/sim/CommandTable.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = FERROWICK_SOURCE_DIR;

// The documents a reader meets: the README, ARCHITECTURE.md and every Markdown file of docs/.
std::vector<fs::path> documents() {
    std::vector<fs::path> found{kSourceDir / "README.md", kSourceDir / "ARCHITECTURE.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(kSourceDir / "docs"))
        if (entry.path().extension() == ".md") found.push_back(entry.path());
    return found;
}

// The targets of a text's Markdown links and pictures that lead to a file of the tree, without
// their anchors: neither addresses of the web nor links within the same page.
std::vector<std::string> fileLinks(const std::string& text) {
    static const std::regex link(R"(\]\(([^)#\s]+)(#[^)\s]*)?\))");
    std::vector<std::string> targets;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
         it != std::sregex_iterator(); ++it)
        if ((*it)[1].str().find("://") == std::string::npos) targets.push_back((*it)[1]);
    return targets;
}

TEST(DocumentsTest, LinksFindFilesAndImagesInlineAndIgnoreAddressesAndAnchors) {
    EXPECT_EQ(fileLinks("see [the trace](docs/trace.md#events), ![a](screens/home.png) and "
                        "[x](https://example.com/a.md), [here](#top)"),
              (std::vector<std::string>{"docs/trace.md", "screens/home.png"}));
}

TEST(DocumentsTest, EveryLinkedFileExistsAndEveryDocumentIsLinkedFromTheReadme) {
    std::set<fs::path> linkedFromReadme;
    for (const fs::path& document : documents()) {
        const std::string text = testing_support::fileContents(document);
        ASSERT_FALSE(text.empty()) << document;
        for (const std::string& target : fileLinks(text)) {
            const fs::path file = (document.parent_path() / target).lexically_normal();
            EXPECT_TRUE(fs::exists(file))
                << document << " links " << target << ", which is missing";
            if (document.filename() == "README.md") linkedFromReadme.insert(file);
        }
    }
    for (const fs::path& document : documents())
        EXPECT_TRUE(document.filename() == "README.md" || linkedFromReadme.count(document) == 1)
            << document << " is not linked from the README";
}

// The leading words of `span` are the name `name` ("prefs set" in "prefs set KEY VALUE").
bool startsWithName(const std::string& span, const std::string& name) {
    return span == name || span.starts_with(name + " ");
}

std::string firstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// The code spans of the first column of the scenario language's table, each alternative written
// out whole: in `tap kill` / `left`, the second span stands for `tap left`.
std::vector<std::string> commandSpans(const std::string& table) {
    std::istringstream rows(table);
    static const std::regex span("`([^`]+)`");
    std::vector<std::string> spans;
    for (std::string row; std::getline(rows, row);) {
        if (!row.starts_with("| `")) continue;  // the column names and the rule
        const std::string first = row.substr(1, row.find(" | ") - 1);
        std::size_t previousEnd = std::string::npos;
        for (auto it = std::sregex_iterator(first.begin(), first.end(), span);
             it != std::sregex_iterator(); ++it) {
            const std::size_t at = static_cast<std::size_t>(it->position(0));
            const bool alternative = previousEnd != std::string::npos &&
                                     first.substr(previousEnd, at - previousEnd) == " / ";
            spans.push_back(alternative ? spans.back().substr(0, spans.back().rfind(' ') + 1) +
                                              (*it)[1].str()
                                        : (*it)[1].str());
            previousEnd = at + static_cast<std::size_t>(it->length(0));
        }
    }
    return spans;
}

TEST(DocumentsTest, AnAlternativeStandsForTheSpanBeforeItWithItsLastWordReplaced) {
    const std::string table =
        "| command | meaning |\n|---|---|\n"
        "| `tap kill` / `left`, `wait S` [`strip`] / x | a `b` / `c` |\n";
    EXPECT_EQ(commandSpans(table),
              (std::vector<std::string>{"tap kill", "tap left", "wait S", "strip"}));
}

// Every command is in the table, and every span there that opens with a command's first word
// names a whole command; the other spans are the values of the span before them (`left`).
TEST(DocumentsTest, TheScenarioLanguageTableNamesEveryCommandAndNoOther) {
    const std::vector<std::string> spans =
        commandSpans(testing_support::documentSection("docs/scenarios.md", "scenario commands"));
    ASSERT_FALSE(spans.empty());
    std::set<std::string> firstWords;
    for (const sim::CommandSpec& spec : sim::commandTable()) {
        firstWords.insert(firstWord(spec.name));
        bool documented = false;
        for (const std::string& span : spans) documented |= startsWithName(span, spec.name);
        EXPECT_TRUE(documented) << "docs/scenarios.md's table has no row for " << spec.usage;
    }
    for (const std::string& span : spans) {
        if (firstWords.count(firstWord(span)) == 0) continue;
        bool known = false;
        for (const sim::CommandSpec& spec : sim::commandTable())
            known |= startsWithName(span, spec.name);
        EXPECT_TRUE(known) << "docs/scenarios.md's table names `" << span
                           << "`, which is no command";
    }
}

}  // namespace
