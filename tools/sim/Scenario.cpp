#include "tools/sim/Scenario.h"

#include <cctype>
#include <charconv>

#include "device/system/TextCheck.h"

namespace sim {

LineError::LineError(std::string file_, int line_, const std::string& message, std::string hint_)
    : std::runtime_error(message), file(std::move(file_)), line(line_), hint(std::move(hint_)) {}

ExpectationFailed::ExpectationFailed(const Command& command, const std::string& expected_,
                                     const std::string& seen_, std::string note_)
    : std::runtime_error("expected " + expected_ + ", seen " + seen_),
      file(command.file),
      line(command.line),
      expected(expected_),
      seen(seen_),
      note(std::move(note_)) {}

DeviceFault::DeviceFault(const Command& command, const std::string& message)
    : std::runtime_error(message), file(command.file), line(command.line) {}

namespace {

// Reads a "quoted" word starting at `at` (the opening quote); `\"` and `\\` stand for themselves.
std::size_t readQuoted(const std::string& text, std::size_t at, Word& word, const std::string& file,
                       int line) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"') return i + 1;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
            ++i;
        word.text += text[i];
    }
    throw LineError(
        file, line,
        "the text starting at column " + std::to_string(at + 1) + " has no closing quote",
        "end it with \"");
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Numbers start with a digit, a sign or a point, so that words such as "inf" stay words.
bool looksNumeric(const std::string& text) {
    return !text.empty() &&
           (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.');
}

template <class Number>
bool readsAs(const std::string& text, Number& number) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

}  // namespace

Command parseLine(const std::string& text, const std::string& file, int line) {
    if (std::optional<std::string> fault = device::textFault(text))
        throw LineError(file, line, "the line holds " + *fault, "a scenario is UTF-8 text");
    Command command{file, line, {}};
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSpace(text[i])) {
            ++i;
        } else if (text[i] == '#') {
            break;
        } else if (text[i] == '"') {
            Word word{"", true};
            i = readQuoted(text, i, word, file, line);
            if (i < text.size() && !isSpace(text[i]) && text[i] != '#') {
                throw LineError(file, line, "a quoted text must be followed by a space", "");
            }
            command.words.push_back(std::move(word));
        } else {
            std::size_t end = i;
            while (end < text.size() && !isSpace(text[end]) && text[end] != '"') ++end;
            if (end < text.size() && text[end] == '"') {
                throw LineError(file, line,
                                "a quote inside the word \"" + text.substr(i, end - i) + "\"",
                                "put a space before the opening quote");
            }
            command.words.push_back(Word{text.substr(i, end - i), false});
            i = end;
        }
    }
    return command;
}

void forEachCommand(const std::string& text, const std::string& file,
                    const std::function<void(const Command&)>& each) {
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const Command command = parseLine(text.substr(start, end - start), file, number);
        if (!command.words.empty()) each(command);
        start = end + 1;
    }
}

std::vector<Command> parseScenario(const std::string& text, const std::string& file) {
    std::vector<Command> commands;
    forEachCommand(text, file, [&](const Command& command) { commands.push_back(command); });
    return commands;
}

Value valueOf(const Word& word) {
    if (word.quoted) return word.text;
    if (word.text == "true") return true;
    if (word.text == "false") return false;
    if (!looksNumeric(word.text)) return word.text;
    long long integer = 0;
    if (readsAs(word.text, integer)) return integer;
    double real = 0.0;
    if (readsAs(word.text, real)) return real;
    return word.text;
}

std::string describe(const Value& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const long long* integer = std::get_if<long long>(&value)) return std::to_string(*integer);
    if (const double* real = std::get_if<double>(&value)) {
        char text[64];
        auto [end, error] = std::to_chars(text, text + sizeof text, *real);
        std::string shortest(text, end);
        if (shortest.find_first_of(".eEn") == std::string::npos) shortest += ".0";
        return shortest;
    }
    return quoted(std::get<std::string>(value));
}

std::string quoted(const std::string& text) {
    std::string written = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') written += '\\';
        written += c;
    }
    return written + "\"";
}

std::string lineText(const Command& command) {
    std::string line;
    for (const Word& word : command.words)
        line += (line.empty() ? "" : " ") + (word.quoted ? quoted(word.text) : word.text);
    return line;
}

std::string formatError(const LineError& error) {
    std::string text = error.file + ":" + std::to_string(error.line) + ": " + error.what();
    if (!error.hint.empty()) text += " (" + error.hint + ")";
    return text;
}

std::string formatFault(const DeviceFault& fault) {
    return fault.file + ":" + std::to_string(fault.line) + ": " + fault.what();
}

std::string formatFailure(const ExpectationFailed& failure) {
    return failure.file + ":" + std::to_string(failure.line) + ": expectation failed: expected " +
           failure.expected + ", seen " + failure.seen +
           (failure.note.empty() ? "" : " (" + failure.note + ")");
}

}  // namespace sim
