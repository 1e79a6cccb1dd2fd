// Fuzz target: any text as a scenario file, parsed only. A scenario either parses or is refused
// with a line error naming a line of the text; every parsed command writes back, word by word,
// into a line that parses to the same words; every word's value describes itself into a word
// of the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz/Failure.h"
#include "tools/sim/Scenario.h"

namespace {

const std::string kFile = "fuzz.scn";

// The word as a scenario writes it: quoted text with its quotes and backslashes escaped.
std::string written(const sim::Word& word) {
    if (!word.quoted) return word.text;
    std::string text = "\"";
    for (char c : word.text) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

bool sameValue(const sim::Value& a, const sim::Value& b) {
    const double* x = std::get_if<double>(&a);
    const double* y = std::get_if<double>(&b);
    if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
    return a == b;
}

void checkWords(const sim::Command& command) {
    std::string line;
    for (const sim::Word& word : command.words) {
        if (!word.quoted && word.text.empty()) fuzz::fail("an empty unquoted word");
        line += (line.empty() ? "" : " ") + written(word);
        const sim::Value value = sim::valueOf(word);
        if (!std::holds_alternative<std::string>(value)) {
            const sim::Value again = sim::valueOf(sim::Word{sim::describe(value), false});
            if (!sameValue(value, again))
                fuzz::fail("\"" + word.text + "\" does not describe itself");
        }
    }
    const sim::Command reparsed = sim::parseLine(line, kFile, command.line);
    if (reparsed.words.size() != command.words.size())
        fuzz::fail("line " + line + " parses to other words");
    for (std::size_t i = 0; i < reparsed.words.size(); ++i) {
        const sim::Word &a = reparsed.words[i], &b = command.words[i];
        if (a.text != b.text || a.quoted != b.quoted)
            fuzz::fail("line " + line + " parses to other words");
    }
}

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        int previous = 0;
        for (const sim::Command& command : sim::parseScenario(text, kFile)) {
            if (command.line <= previous || command.line > lineCount(text))
                fuzz::fail("a command on a wrong line");
            previous = command.line;
            checkWords(command);
        }
    } catch (const sim::LineError& error) {
        if (error.line < 1 || error.line > lineCount(text))
            fuzz::fail("an error on a wrong line: " + sim::formatError(error));
        if (std::string(error.what()).empty()) fuzz::fail("an error that says nothing");
    }
    return 0;
}
