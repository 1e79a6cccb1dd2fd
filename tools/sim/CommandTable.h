// The scenario commands: one entry per command, from which the runner dispatches and `help`
// is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/Scenario.h"

namespace sim {

class Session;

// The words after a command's name, read as the command needs them; a missing or bad word
// fails the line with the command's usage as hint.
class Arguments {
  public:
    Arguments(const Command& command, std::size_t first, std::string usage);

    const Command& command() const { return command_; }
    std::size_t size() const { return command_.words.size() - first_; }
    void requireCount(std::size_t least, std::size_t most) const;

    const Word& word(std::size_t index) const;
    const std::string& text(std::size_t index) const { return word(index).text; }
    Value value(std::size_t index) const { return valueOf(word(index)); }
    long long integer(std::size_t index) const;
    double real(std::size_t index) const;
    // The position of the word among `options`.
    std::size_t choice(std::size_t index, std::initializer_list<std::string_view> options) const;
    std::vector<std::string> texts(std::size_t from) const;

    [[noreturn]] void fail(const std::string& message) const;

  private:
    const Command& command_;
    std::size_t first_;
    std::string usage_;
};

struct CommandSpec {
    std::string name;   // one or two words: "wait", "prefs set"
    std::string usage;  // "prefs set KEY VALUE"
    std::string help;
    std::function<void(Session&, const Arguments&)> run;
    bool needsDevice = true;  // boots the default device first when none is booted
    // The trace event that the command compares since its previous run (`expect quit`).
    const char* readsEvent = nullptr;
};

// Every command, in the order of `help`.
const std::vector<CommandSpec>& commandTable();

struct ResolvedCommand {
    const CommandSpec& spec;
    Arguments arguments;
};
// The entry whose name the line starts with; an unknown name fails with the closest one as hint.
ResolvedCommand resolve(const Command& command);

std::string helpText();
// The help of one command or of every command whose name starts with `name` ("prefs").
std::string helpText(const std::string& name);

std::size_t editDistance(std::string_view from, std::string_view to);

// The entry that a mistyped name most likely meant, by the rule every hint follows: the fewest
// edits (`editsTo(entry)`), when they are few for the entry's name (`nameOf(entry)`); nullptr
// when no entry is that close.
template <typename Entries, typename NameOf, typename EditsTo>
const typename Entries::value_type* closestByEdits(const Entries& entries, NameOf nameOf,
                                                   EditsTo editsTo) {
    const typename Entries::value_type* closest = nullptr;
    std::size_t best = 0;
    for (const auto& entry : entries) {
        const std::size_t distance = editsTo(entry);
        const std::size_t few =
            std::max<std::size_t>(2, std::string_view(nameOf(entry)).size() / 4);
        if (distance > few || (closest != nullptr && distance >= best)) continue;
        closest = &entry;
        best = distance;
    }
    return closest;
}

// The entries of each group of commands, gathered by commandTable().
std::vector<CommandSpec> deviceCommands();
std::vector<CommandSpec> settingsCommands();
std::vector<CommandSpec> settingsAppCommands();
std::vector<CommandSpec> switcherCommands();
std::vector<CommandSpec> switchCommands();
std::vector<CommandSpec> observationCommands();
std::vector<CommandSpec> expectCommands();

}  // namespace sim
