// The scenario language: one command a line, `#` starts a comment, words and "quoted text".
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/foundation/PlainValue.h"

namespace sim {

// A word of a line as written; `quoted` words came between double quotes.
struct Word {
    std::string text;
    bool quoted = false;
};

struct Command {
    std::string file;
    int line = 0;
    std::vector<Word> words;
};

// A scenario value: true/false, an integer, a real or a "text".
using Value = device::PlainValue;

// A line that cannot be run: a syntax error, an unknown command or a bad value.
class LineError : public std::runtime_error {
  public:
    LineError(std::string file, int line, const std::string& message, std::string hint = "");
    const std::string file;
    const int line;
    const std::string hint;
};

// An `expect` that did not hold.
class ExpectationFailed : public std::runtime_error {
  public:
    ExpectationFailed(const Command& command, const std::string& expected, const std::string& seen,
                      std::string note = "");
    const std::string file;
    const int line;
    const std::string expected;
    const std::string seen;
    const std::string note;  // what the difference is, when it is not plain from the two
};

// A line that ran, but whose work the machine did not let the device finish: a settings write
// that failed, named by the file and the reason.
class DeviceFault : public std::runtime_error {
  public:
    DeviceFault(const Command& command, const std::string& message);
    const std::string file;
    const int line;
};

// The words of one line; no words for a blank or comment line. Throws LineError.
Command parseLine(const std::string& text, const std::string& file, int line);
// Every command of a scenario text, blank and comment lines left out.
std::vector<Command> parseScenario(const std::string& text, const std::string& file);
// Reads the scenario one line at a time, telling `each` every command as it is read, so that a
// long scenario is never held as commands all at once.
void forEachCommand(const std::string& text, const std::string& file,
                    const std::function<void(const Command&)>& each);

// How a word reads as a value: true/false, an integer, a real, else (or when quoted) text.
Value valueOf(const Word& word);
// The value as a scenario would write it: true, 12, 1.5, "text".
std::string describe(const Value& value);
// The text between double quotes, with `"` and `\` escaped, as a scenario line reads it back.
std::string quoted(const std::string& text);
// The line as a scenario file holds it: its words, the quoted ones quoted again.
std::string lineText(const Command& command);

// "file:line: message (hint)" as the runner prints it.
std::string formatError(const LineError& error);
std::string formatFailure(const ExpectationFailed& failure);
std::string formatFault(const DeviceFault& fault);

}  // namespace sim
