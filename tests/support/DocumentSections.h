// The project's documents as the tests read them: a section of a document, marked by comments or
// by its heading, and the fenced blocks of a text. Every test that holds a document to the code or
// runs its recipes reads it through here, so a section that moves to another document moves in one
// place.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The text between the lines `<!-- NAME: begin -->` and `<!-- NAME: end -->` of `document` (a
// path below the source folder: "docs/trace.md"). Throws, naming the document and the section,
// when the document or either marker is missing, or the end comes before the begin.
std::string documentSection(const std::string& document, const std::string& name);

struct HeadingSection {
    std::string text;  // from the heading's line to the next heading of its level or above
    int line;          // the heading's line in the document, counted from 1
};

// The section under the heading line `heading` ("## Behaviour index") of `document`; throws,
// naming both, when the document or the heading is missing.
HeadingSection headingSection(const std::string& document, const std::string& heading);

struct FencedBlock {
    std::string info;  // what follows the opening fence: "sh", or empty for a scenario
    std::string text;
};

// Every fenced block of `text` whose fences open lines, in order; throws when one is never
// closed.
std::vector<FencedBlock> fencedBlocks(const std::string& text);

}  // namespace testing_support
