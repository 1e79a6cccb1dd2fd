// The subcommands of a booted device: `boot`, and the clients that act on it.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

namespace sim {

class BootCommands {
  public:
    explicit BootCommands(CLI::App& app);
    ~BootCommands();
    // The exit code of the one that was given; nullopt when none was.
    std::optional<int> run() const;

  private:
    struct Parsed;
    std::unique_ptr<Parsed> parsed_;
};

}  // namespace sim
