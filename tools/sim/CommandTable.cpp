#include "tools/sim/CommandTable.h"

#include <algorithm>
#include <sstream>

namespace sim {

Arguments::Arguments(const Command& command, std::size_t first, std::string usage)
    : command_(command), first_(first), usage_(std::move(usage)) {}

void Arguments::fail(const std::string& message) const {
    throw LineError(command_.file, command_.line, message, "usage: " + usage_);
}

void Arguments::requireCount(std::size_t least, std::size_t most) const {
    if (size() < least) fail("too few words");
    if (size() > most) fail("unexpected \"" + text(most) + "\"");
}

const Word& Arguments::word(std::size_t index) const {
    if (index >= size()) fail("too few words");
    return command_.words[first_ + index];
}

long long Arguments::integer(std::size_t index) const {
    Value read = value(index);
    if (const long long* number = std::get_if<long long>(&read)) return *number;
    fail("\"" + text(index) + "\" is no integer");
}

double Arguments::real(std::size_t index) const {
    Value read = value(index);
    if (const long long* number = std::get_if<long long>(&read))
        return static_cast<double>(*number);
    if (const double* number = std::get_if<double>(&read)) return *number;
    fail("\"" + text(index) + "\" is no number");
}

std::size_t Arguments::choice(std::size_t index,
                              std::initializer_list<std::string_view> options) const {
    const std::string& given = text(index);
    auto found = std::find(options.begin(), options.end(), given);
    if (found != options.end()) return static_cast<std::size_t>(found - options.begin());
    std::string known;
    for (std::string_view option : options)
        known += (known.empty() ? "" : ", ") + std::string(option);
    fail("\"" + given + "\" is not one of " + known);
}

std::vector<std::string> Arguments::texts(std::size_t from) const {
    std::vector<std::string> found;
    for (std::size_t i = from; i < size(); ++i) found.push_back(text(i));
    return found;
}

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> all;
        for (auto group : {deviceCommands, settingsCommands, settingsAppCommands, switcherCommands,
                           switchCommands, observationCommands, expectCommands}) {
            for (CommandSpec& spec : group()) all.push_back(std::move(spec));
        }
        return all;
    }();
    return table;
}

namespace {

std::size_t wordCount(std::string_view name) {
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), ' ')) + 1;
}

// The first `count` words of the line joined by spaces.
std::string leadingWords(const Command& command, std::size_t count) {
    std::string joined;
    for (std::size_t i = 0; i < count && i < command.words.size(); ++i) {
        joined += (i == 0 ? "" : " ") + command.words[i].text;
    }
    return joined;
}

std::size_t editsToName(const Command& command, const CommandSpec& spec) {
    return editDistance(leadingWords(command, wordCount(spec.name)), spec.name);
}

// The commands a mistyped line most likely meant: the fewest edits, when they are few for the
// name's length, and every other command just as close ("switch of": on and off); none when no
// name is that close.
std::vector<const CommandSpec*> closestCommands(const Command& command) {
    const CommandSpec* closest = closestByEdits(
        commandTable(), [](const CommandSpec& spec) -> const std::string& { return spec.name; },
        [&](const CommandSpec& spec) { return editsToName(command, spec); });
    std::vector<const CommandSpec*> all;
    if (closest == nullptr) return all;
    for (const CommandSpec& spec : commandTable())
        if (editsToName(command, spec) == editsToName(command, *closest)) all.push_back(&spec);
    return all;
}

std::string suggestion(const std::vector<const CommandSpec*>& closest) {
    std::string named;
    for (std::size_t i = 0; i < closest.size(); ++i)
        named += (i == 0                    ? ""
                  : i + 1 == closest.size() ? " or "
                                            : ", ") +
                 ("\"" + closest[i]->usage + "\"");
    return named.empty() ? named : "did you mean " + named + "? ";
}

}  // namespace

ResolvedCommand resolve(const Command& command) {
    const CommandSpec* match = nullptr;
    for (const CommandSpec& spec : commandTable()) {
        std::size_t words = wordCount(spec.name);
        bool quotedName = false;
        for (std::size_t i = 0; i < words && i < command.words.size(); ++i)
            quotedName |= command.words[i].quoted;
        if (!quotedName && leadingWords(command, words) == spec.name &&
            (match == nullptr || words > wordCount(match->name))) {
            match = &spec;
        }
    }
    if (match == nullptr) {
        throw LineError(command.file, command.line,
                        "unknown command \"" + leadingWords(command, 2) + "\"",
                        suggestion(closestCommands(command)) + "type help for every command");
    }
    return ResolvedCommand{*match, Arguments(command, wordCount(match->name), match->usage)};
}

namespace {
std::string entryHelp(const CommandSpec& spec) {
    return "  " + spec.usage + "\n      " + spec.help + "\n";
}
}  // namespace

std::string helpText() {
    std::string text =
        "Commands (one a line; # starts a comment; values: true, false, 12, 1.5, \"text\"):\n";
    for (const CommandSpec& spec : commandTable()) text += entryHelp(spec);
    return text +
           "help prefs also lists the settings keys. In the shell, quit (or Ctrl-D) leaves it "
           "and Ctrl-C abandons the line being typed.\n";
}

std::string helpText(const std::string& name) {
    std::string text;
    for (const CommandSpec& spec : commandTable()) {
        if (spec.name.starts_with(name)) text += entryHelp(spec);
    }
    if (!text.empty()) return text;
    if (name == "quit" || name == "exit")
        return "  quit, exit\n      leaves the shell (so does Ctrl-D; Ctrl-C only abandons the "
               "line)\n";
    Command asLine{"help", 0, {}};
    std::istringstream words(name);
    for (std::string word; words >> word;) asLine.words.push_back(Word{word, false});
    return "no command \"" + name + "\" (" + suggestion(closestCommands(asLine)) +
           "help lists every command)\n";
}

std::size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<std::size_t> previous(to.size() + 1), current(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[to.size()];
}

}  // namespace sim
