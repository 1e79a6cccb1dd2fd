// The project's documents as the tests read them: a marked section of a document, and the
// fenced blocks of a text. Every test that holds a document to the code or runs its recipes
// reads it through here, so a section that moves to another document moves in one place.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The text between the lines `<!-- NAME: begin -->` and `<!-- NAME: end -->` of `document` (a
// path below the source folder: "docs/trace.md"). Throws, naming the document and the section,
// when the document or either marker is missing, or the end comes before the begin.
std::string documentSection(const std::string& document, const std::string& name);

struct FencedBlock {
    std::string info;  // what follows the opening fence: "sh", or empty for a scenario
    std::string text;
};

// Every fenced block of `text` whose fences open lines, in order; throws when one is never
// closed.
std::vector<FencedBlock> fencedBlocks(const std::string& text);

}  // namespace testing_support
