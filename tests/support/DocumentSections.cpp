#include "tests/support/DocumentSections.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/HostFiles.h"

namespace testing_support {

std::string documentSection(const std::string& document, const std::string& name) {
    const std::string text = fileContents(std::filesystem::path(FERROWICK_SOURCE_DIR) / document);
    if (text.empty()) throw std::runtime_error(document + " cannot be read");
    const std::string begin = "<!-- " + name + ": begin -->\n", end = "<!-- " + name + ": end -->";
    const std::size_t from = text.find(begin);
    const std::size_t to = from == std::string::npos ? from : text.find(end, from);
    if (to == std::string::npos)
        throw std::runtime_error(document + " has no section marked \"" +
                                 begin.substr(0, begin.size() - 1) + "\" ... \"" + end + "\"");
    return text.substr(from + begin.size(), to - from - begin.size());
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
