// ferrowick-sim as a user runs it: help, completion, standard input and unreadable files, the
// failure that names an order-only difference, the demo's story, and the built tree moved.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/DocumentSections.h"
#include "tests/support/SimProcess.h"
#include "tools/sim/DeviceRoot.h"
#include "tools/sim/ExitCodes.h"
#include "tools/sim/Session.h"
#include "tools/sim/Shell.h"

namespace sim {
namespace {
namespace fs = std::filesystem;
using testing_support::runSim;
using testing_support::SimResult;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CommandLineTest, HelpNamesEverySubcommandAndEachOnesOptions) {
    SimResult all = runSim({"help"});
    EXPECT_EQ(all.code, 0) << all.err;
    for (const char* subcommand : {"demo", "run", "shell", "help", "completion"})
        EXPECT_TRUE(has(all.out, subcommand)) << subcommand;
    SimResult run = runSim({"help", "run"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(has(run.out, "--json") && has(run.out, "--root")) << run.out;
    SimResult unknown = runSim({"help", "reboot"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err,
              "ferrowick-sim: no subcommand \"reboot\" (ferrowick-sim help lists them)\n");
}

// Each client's help lists its own exit codes, and the arguments it takes.
TEST(CommandLineTest, EachClientsHelpNamesItsArgumentsAndOnlyItsOwnExitCodes) {
    const struct {
        const char* client;
        const char* said;
        bool expectationCode;  // lists 1 as "an expectation failed"
    } cases[] = {
        {"exec", "1 an expectation failed, 2 a line or an argument", true},
        {"screenshot", "Exit codes: 0 done, 2 a line or an argument", false},
        {"boot", "Exit codes: 0 the device was shut down, 2 an option", false},
        {"erase", "1 the device did not come back", false},
        {"defaults", "write KEY TYPE VALUE", false},
        {"defaults", "1 defaults read: the settings file holds no KEY", false},
        {"launch", "ID TEXT REQUIRED            the application's bundle identifier", false},
    };
    for (const auto& c : cases) {
        const SimResult help = runSim({"help", c.client});
        EXPECT_EQ(help.code, 0) << c.client;
        EXPECT_TRUE(has(help.out, c.said)) << c.client << ":\n" << help.out;
        EXPECT_EQ(has(help.out, "an expectation failed"), c.expectationCode) << c.client;
    }
}

// The subcommands that `ferrowick-sim help` lists, in its order.
std::vector<std::string> listedSubcommands() {
    std::istringstream listing(runSim({"help"}).out);
    std::vector<std::string> names;
    bool listed = false;
    for (std::string line; std::getline(listing, line);) {
        listed = line == "Subcommands:" || (listed && !line.empty());
        if (listed && line.starts_with("  ") && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The codes that a help's "Exit codes:" line lists, as it writes them ("128 + N").
std::vector<std::string> listedExitCodes(const std::string& help) {
    std::vector<std::string> codes;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Exit codes: ")) continue;
        const std::regex code(R"((?:: |, )(\d+(?: \+ N)?) )");
        for (std::sregex_iterator it(line.begin(), line.end(), code), end; it != end; ++it)
            codes.push_back((*it)[1].str());
    }
    return codes;
}

// The README's table of subcommands, as the program's own help gives each: its line, and the
// codes that its help lists.
std::string subcommandsMarkdownFromHelp() {
    std::string table = "| subcommand | what it does | exit codes |\n|---|---|---|\n";
    for (const std::string& name : listedSubcommands()) {
        const std::string help = runSim({"help", name}).out;
        std::string does = help.substr(0, help.find('\n'));
        if (does.ends_with(':')) does.pop_back();
        std::string codes;
        for (const std::string& code : listedExitCodes(help))
            codes += (codes.empty() ? "" : ", ") + code;
        table += "| `" + name + "` | " + does + " | " + codes + " |\n";
    }
    return table;
}

// The README's tables are the program's: its subcommands with the codes each answers, and the
// one list of exit codes with their meanings.
TEST(CommandLineTest, TheReadmeListsTheSubcommandsAndExitCodesOfTheProgram) {
    const std::string subcommands = subcommandsMarkdownFromHelp();
    EXPECT_TRUE(has(subcommands,
                    "| `exec` | run scenario lines on the booted device; - reads "
                    "stdin | 0, 1, 2, 3, 4 |"))
        << subcommands;
    EXPECT_EQ(testing_support::documentSection("README.md", "subcommands"), subcommands)
        << "put this between the subcommands markers of README.md:\n"
        << subcommands;
    EXPECT_EQ(testing_support::documentSection("README.md", "exit codes"), exitCodesMarkdown())
        << "put this between the exit-codes markers of README.md:\n"
        << exitCodesMarkdown();
}

// The first word of every command that a column of a table's rows names in backquotes.
std::set<std::string> namedInColumn(const std::string& table, std::size_t column) {
    std::set<std::string> names;
    std::istringstream rows(table);
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> cells;
        for (std::size_t at = 1; at < row.size();) {
            std::size_t end = row.find(" | ", at);
            if (end == std::string::npos) end = row.size();
            cells.push_back(row.substr(at, end - at));
            at = end + 3;
        }
        if (column >= cells.size()) continue;
        const std::regex quoted("`([^` ]+)[^`]*`");
        for (std::sregex_iterator it(cells[column].begin(), cells[column].end(), quoted), end;
             it != end; ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

// The documents' own tables name what the program has: the booted device's table every client
// (each subcommand that takes --device), and the table of run's codes each code that run lists.
TEST(CommandLineTest, TheDocumentsTablesOfClientsAndOfRunsCodesAreTheProgramsOwn) {
    std::set<std::string> clients;
    for (const std::string& name : listedSubcommands())
        if (has(runSim({"help", name}).out, "--device ADDRESS")) clients.insert(name);
    EXPECT_TRUE(clients.contains("exec") && clients.contains("erase")) << clients.size();
    EXPECT_EQ(
        namedInColumn(testing_support::documentSection("docs/booted-device.md", "clients"), 0),
        clients);

    std::vector<std::string> documented;
    std::istringstream rows(
        testing_support::documentSection("docs/scenarios.md", "run's exit codes"));
    for (std::string row; std::getline(rows, row);) {
        const std::string code = row.substr(2, row.find(" | ", 2) - 2);
        if (!std::isdigit(static_cast<unsigned char>(code[0]))) continue;
        // The signals that stop a run are written out: each is 128 + N.
        documented.push_back(std::stoi(code) > 128 && code != "141" ? "128 + N" : code);
    }
    EXPECT_EQ(documented, listedExitCodes(runSim({"help", "run"}).out));
}

// A mistyped name gets the names it most likely meant; `expect setting` takes a settings key's
// value in the words `prefs set` takes.
TEST(CommandLineTest, MistypedNamesAreHintedAndExpectSettingTakesThePanesWords) {
    const struct {
        const char* lines;
        int code;
        const char* said;  // the whole of standard error
    } cases[] = {
        {"switch of\n", 2,
         "stdin:1: unknown command \"switch of\" (did you mean \"switch on\" or \"switch off\"? "
         "type help for every command)\n"},
        {"settings open Ferrowik\n", 2,
         "stdin:1: Settings lists no entry \"Ferrowik\" (did you mean Ferrowick? settings open "
         "with no entry shows the first page, which lists them)\n"},
        {"prefs set enable true\nexpect setting enabel true\n", 1,
         "stdin:2: expectation failed: expected enabel true, seen enabel absent (\"enabel\" is "
         "no settings key: did you mean enable?)\n"},
        {"prefs set enable true\nexpect setting enable yes\nexpect setting enable on\n", 0, ""},
        {"prefs set btnWidth 4\nexpect setting btnWidth 4.0\n", 0, ""},
        // Quoted, the word is a text, as the file may hold one.
        {"prefs set enable true\nexpect setting enable \"yes\"\n", 1,
         "stdin:2: expectation failed: expected enable \"yes\", seen enable true\n"},
        {"expect setting com.example.mail true\n", 1,
         "stdin:1: expectation failed: expected com.example.mail true, seen com.example.mail "
         "absent\n"},
    };
    for (const auto& c : cases) {
        const SimResult run = runSim({"run", "-"}, c.lines);
        EXPECT_EQ(run.code, c.code) << c.lines << run.err;
        EXPECT_EQ(run.err, c.said) << c.lines;
    }
}

// A screen at the bounds of a picture boots and draws; one beyond them is refused at boot.
TEST(CommandLineTest, AScreenAtThePicturesBoundsBootsAndDraws) {
    DeviceRoot out(std::nullopt);
    for (const char* screen : {"2048x1", "1x2048"}) {
        const SimResult run =
            runSim({"run", "-", "--out", out.path().string()},
                   "device ios 8.4 screen " + std::string(screen) + "\nrender s.png\n");
        EXPECT_EQ(run.code, 0) << screen << ": " << run.err;
    }
}

// The generated script, loaded into bash, completes what the program takes.
TEST(CommandLineTest, BashCompletionOffersSubcommandsOptionsAndFolders) {
    SimResult script = runSim({"completion"});
    ASSERT_EQ(script.code, 0) << script.err;
    DeviceRoot scratch(std::nullopt);
    fs::create_directory(scratch.path() / "pictures");
    std::ofstream(scratch.path() / "completion.bash") << script.out;
    auto complete = [&](const std::string& words, int current) {
        std::string command = "source completion.bash; COMP_WORDS=(" + words +
                              "); COMP_CWORD=" + std::to_string(current) +
                              "; _ferrowick_sim; echo \"${COMPREPLY[*]}\"";
        return runSim({"-c", command}, "", "/bin/bash", scratch.path()).out;
    };
    EXPECT_EQ(complete("ferrowick-sim ru", 1), "run\n");
    EXPECT_EQ(complete("ferrowick-sim --v", 1), "--version\n");
    EXPECT_EQ(complete("ferrowick-sim run --j", 2), "--json\n");
    EXPECT_EQ(complete("ferrowick-sim run --out pic", 3), "pictures\n");
    EXPECT_EQ(complete("ferrowick-sim help sh", 2), "shell shutdown\n");
}

TEST(CommandLineTest, StandardInputAndUnreadableFiles) {
    SimResult fromInput = runSim({"run", "-"}, "app launch com.a\nexpect front com.b\n");
    EXPECT_EQ(fromInput.code, 1);
    EXPECT_EQ(fromInput.err, "stdin:2: expectation failed: expected com.b, seen com.a\n");
    SimResult missing = runSim({"run", "/nonexistent/x.scn"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err,
              "/nonexistent/x.scn: cannot read the scenario file: No such file or directory\n");
    SimResult folder = runSim({"run", "/tmp"});
    EXPECT_EQ(folder.err, "/tmp: is a folder, not a scenario file\n");
}

TEST(CommandLineTest, AFailureThatDiffersOnlyInOrderSaysSo) {
    SimResult order =
        runSim({"run", "-"}, "app launch com.a\napp launch com.b\nexpect running com.a com.b\n");
    EXPECT_EQ(
        order.err,
        "stdin:3: expectation failed: expected com.a, com.b, seen com.b, com.a (only the order "
        "differs: the list is compared in order, so write it as seen)\n");
    SimResult other = runSim({"run", "-"}, "app launch com.a\nexpect running com.a com.b\n");
    EXPECT_EQ(other.err, "stdin:2: expectation failed: expected com.a, com.b, seen com.a\n");
}

// Each narration line is followed by the trace of its own step, and the end says what next.
TEST(CommandLineTest, TheDemoTellsEachStepBeforeItsTrace) {
    DeviceRoot pictures(std::nullopt);
    SimResult demo = runSim({"demo", "--out", pictures.path().string()});
    ASSERT_EQ(demo.code, 0) << demo.err;
    EXPECT_TRUE(demo.out.starts_with("\n>> == A device on iOS 8.4")) << demo.out.substr(0, 200);
    std::istringstream lines(demo.out);
    std::string previousStory;
    bool traceSince = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(">> ")) {
            EXPECT_TRUE(traceSince) << "no step between\n" << previousStory << "\n" << line;
            previousStory = line;
            traceSince = line.starts_with(">> Unlocked in time");  // the last of a device
        } else if (line.starts_with("   ") && line.find("  ", 4) != std::string::npos) {
            traceSince = true;
        }
    }
    EXPECT_TRUE(has(demo.out, "What to try next:\n")) << demo.out;
    EXPECT_TRUE(has(demo.out, " run examples/*.scn --out"))
        << "the source's examples: " << demo.out;
    EXPECT_TRUE(has(demo.out, "mask=flexible-left|flexible-top")) << demo.out;
    // Its closing summary names every picture it wrote.
    const std::string summary = demo.out.substr(demo.out.find("Pictures of the switcher are in"));
    int written = 0;
    for (const fs::directory_entry& picture : fs::directory_iterator(pictures.path())) {
        if (picture.path().extension() != ".png") continue;
        ++written;
        EXPECT_TRUE(has(summary, picture.path().filename().string()))
            << picture.path().filename() << " is not in\n"
            << summary;
    }
    EXPECT_EQ(written, 6);
}

// A temporary device root is made in the folder TMPDIR names, when it names one, and removed
// when the simulator leaves.
TEST(CommandLineTest, ATemporaryRootIsMadeWhereTmpdirSays) {
    DeviceRoot scratch(std::nullopt);
    const fs::path chosen = scratch.path() / "chosen";
    fs::create_directories(chosen);
    setenv("TMPDIR", chosen.c_str(), 1);
    SimResult shell = runSim({"shell"}, "quit\n");
    unsetenv("TMPDIR");
    EXPECT_EQ(shell.code, 0) << shell.err;
    EXPECT_TRUE(has(shell.out, "Device root: " + (chosen / "ferrowick-root-").string()))
        << shell.out;
    EXPECT_TRUE(fs::is_empty(chosen)) << "the temporary root stays in " << chosen;
}

// The build tree copied elsewhere runs from there alone: its libraries, deliverables and
// artwork are found relative to the binary.
TEST(CommandLineTest, TheBuiltTreeRunsAfterAMove) {
    fs::path built = fs::path(FERROWICK_SIM_PATH).parent_path().parent_path();
    DeviceRoot moved(std::nullopt);
    for (const char* part : {"bin/ferrowick-sim", "lib", "share"}) {
        fs::create_directories((moved.path() / part).parent_path());
        fs::copy(built / part, moved.path() / part, fs::copy_options::recursive);
    }
    SimResult run = runSim({"run", "-"},
                           "prefs set enable true\napp launch com.a\nswitcher show\ntap kill\n"
                           "expect quit com.a\n",
                           moved.path() / "bin/ferrowick-sim");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(has(
        run.out, "library-loaded  path=/Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
}

// `make install` lays the examples beside the artwork, and the installed demo points there; every
// installed example holds when the installed program runs it.
TEST(CommandLineTest, AnInstallHoldsTheExamplesItsDemoNames) {
    const fs::path built = fs::path(FERROWICK_SIM_PATH).parent_path().parent_path();
    DeviceRoot scratch(std::nullopt);
    const fs::path prefix = scratch.path() / "prefix";
    const std::string install = std::string(FERROWICK_CMAKE) + " --install '" + built.string() +
                                "' --prefix '" + prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const fs::path program = prefix / "bin/ferrowick-sim";
    const fs::path examples = prefix / "share/ferrowick/examples";
    std::vector<std::string> run{"run"};
    for (const fs::directory_entry& entry : fs::directory_iterator(examples))
        run.push_back(entry.path().string());
    ASSERT_GE(run.size(), 2u) << "no examples in " << examples;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(FERROWICK_SOURCE_DIR) / "examples"))
        EXPECT_TRUE(fs::exists(examples / entry.path().filename())) << entry.path().filename();
    SimResult held = runSim(run, "", program);
    EXPECT_EQ(held.code, 0) << held.err;
    SimResult demo = runSim({"demo", "--out", (scratch.path() / "pictures").string()}, "", program);
    EXPECT_EQ(demo.code, 0) << demo.err;
    EXPECT_TRUE(has(demo.out, " run " + (examples / "*.scn").string() + " --out")) << demo.out;
}

// The scenarios of a marked section of a document: its fenced blocks without an info string.
std::vector<std::string> scenarioBlocks(const std::string& document, const std::string& section) {
    std::vector<std::string> scenarios;
    for (const testing_support::FencedBlock& block :
         testing_support::fencedBlocks(testing_support::documentSection(document, section)))
        if (block.info.empty()) scenarios.push_back(block.text);
    return scenarios;
}

// The scenario that the README gives a new user holds as written, and so does each recipe.
TEST(CommandLineTest, TheDocumentedScenariosHold) {
    const std::vector<std::string> first = scenarioBlocks("README.md", "first scenario");
    ASSERT_EQ(first.size(), 1u);
    SimResult held = runSim({"run", "-"}, first.front());
    EXPECT_EQ(held.code, 0) << held.err;
    EXPECT_TRUE(has(held.out, "app-quit  app=com.example.mail")) << held.out;

    const std::vector<std::string> recipes = scenarioBlocks("docs/scenarios.md", "recipes");
    ASSERT_GE(recipes.size(), 4u);
    for (const std::string& recipe : recipes) {
        SimResult run = runSim({"run", "-"}, recipe);
        EXPECT_EQ(run.code, 0) << recipe << run.err;
    }
    EXPECT_TRUE(has(runSim({"run", "-"}, recipes[2]).out,
                    "quit-ignored  app=com.apple.springboard  via=display-item"));
}

TEST(ShellCompletionTest, CompletionFollowsTheGrammar) {
    DeviceRoot root(std::nullopt);
    std::ostringstream ignored;
    Session session(SessionOptions{root.path(), root.path(), false, &ignored, &ignored});
    session.execute(parseLine("app install com.example.mail", "t", 1));
    auto offered = [&](const std::string& line) {
        std::string text;
        for (const std::string& word : shellCompletions(&session, line)) text += word + " ";
        return text;
    };
    EXPECT_TRUE(has(offered(""), "prefs quit") && has(offered(""), "switcher")) << offered("");
    EXPECT_EQ(offered("prefs "), "clear keep remove set unkeep ");
    EXPECT_TRUE(has(offered("prefs set "), "AutoHide BigButtons Hidebutton") &&
                !has(offered("prefs set "), "alert"))
        << offered("prefs set ");
    EXPECT_EQ(offered("prefs set enable "), "");
    EXPECT_TRUE(has(offered("app launch "), "com.example.mail")) << offered("app launch ");
    EXPECT_TRUE(has(offered("expect running com.example.mail "), "com.example.mail none"));
    EXPECT_EQ(offered("tap "), "kill left right ");
    EXPECT_EQ(offered("show "), "apps buttons settings state ");
}

}  // namespace
}  // namespace sim
