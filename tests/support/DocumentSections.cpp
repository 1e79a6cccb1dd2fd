#include "tests/support/DocumentSections.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/HostFiles.h"

namespace testing_support {

namespace {

std::string documentText(const std::string& document) {
    const std::string text = fileContents(std::filesystem::path(FERROWICK_SOURCE_DIR) / document);
    if (text.empty()) throw std::runtime_error(document + " cannot be read");
    return text;
}

// The number of '#' that open a heading line; 0 for any other line.
std::size_t headingLevel(const std::string& line) {
    const std::size_t hashes = line.find_first_not_of('#');
    return hashes != std::string::npos && hashes > 0 && line[hashes] == ' ' ? hashes : 0;
}

}  // namespace

std::string documentSection(const std::string& document, const std::string& name) {
    const std::string text = documentText(document);
    const std::string begin = "<!-- " + name + ": begin -->\n", end = "<!-- " + name + ": end -->";
    const std::size_t from = text.find(begin);
    const std::size_t to = from == std::string::npos ? from : text.find(end, from);
    if (to == std::string::npos)
        throw std::runtime_error(document + " has no section marked \"" +
                                 begin.substr(0, begin.size() - 1) + "\" ... \"" + end + "\"");
    return text.substr(from + begin.size(), to - from - begin.size());
}

HeadingSection headingSection(const std::string& document, const std::string& heading) {
    std::istringstream lines(documentText(document));
    HeadingSection section{"", 0};
    bool inFence = false;  // a shell comment in a fenced block is no heading
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        inFence ^= line.starts_with("```");
        const std::size_t level = inFence ? 0 : headingLevel(line);
        if (section.line == 0 && level != 0 && line == heading)
            section.line = number;
        else if (section.line != 0 && level != 0 && level <= headingLevel(heading))
            break;
        if (section.line != 0) section.text += line + "\n";
    }
    if (section.line == 0)
        throw std::runtime_error(document + " has no heading \"" + heading + "\"");
    return section;
}

std::vector<FencedBlock> fencedBlocks(const std::string& text) {
    std::vector<FencedBlock> blocks;
    std::istringstream lines(text);
    FencedBlock* open = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("```")) {
            if (open == nullptr) {
                blocks.push_back(FencedBlock{line.substr(3), ""});
                open = &blocks.back();
            } else {
                open = nullptr;
            }
        } else if (open != nullptr) {
            open->text += line + "\n";
        }
    }
    if (open != nullptr)
        throw std::runtime_error("a fenced block opened by ```" + open->info + " is never closed");
    return blocks;
}

}  // namespace testing_support
