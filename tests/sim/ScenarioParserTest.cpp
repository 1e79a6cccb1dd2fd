// The scenario language: how lines split into words, how words read as values, and which
// lines are refused with which message and hint.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/sim/CommandTable.h"
#include "tools/sim/Scenario.h"
#include "tools/sim/Session.h"

namespace sim {
namespace {

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    for (const Word& word : parseLine(line, "t.scn", 1).words)
        words.push_back((word.quoted ? "'" : "") + word.text);
    return words;
}

TEST(ScenarioParserTest, LinesSplitIntoWordsAndQuotedTexts) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   # only a comment", {}},
        {"wait 1.35", {"wait", "1.35"}},
        {"\tprefs set  urlScheme \"https://a.b/c d\"  # trailing",
         {"prefs", "set", "urlScheme", "'https://a.b/c d"}},
        {"expect alert \"Device \\\"locked\\\"!\"", {"expect", "alert", "'Device \"locked\"!"}},
        {"prefs set urlScheme \"a#b\"", {"prefs", "set", "urlScheme", "'a#b"}},
        {"say \"\"", {"say", "'"}},
        {"expect setting urlScheme \"x\"#c", {"expect", "setting", "urlScheme", "'x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wordsOf(c.line), c.words) << c.line;
}

TEST(ScenarioParserTest, BrokenQuotesAreRefusedWithFileAndLine) {
    for (const char* line : {"say \"no end", "prefs set k \"v\"w", "prefs set k v\"w\""}) {
        try {
            parseScenario(std::string("wait 1\n") + line + "\n", "broken.scn");
            ADD_FAILURE() << "accepted: " << line;
        } catch (const LineError& error) {
            EXPECT_EQ(error.file, "broken.scn");
            EXPECT_EQ(error.line, 2);
            EXPECT_TRUE(formatError(error).starts_with("broken.scn:2: ")) << formatError(error);
        }
    }
}

TEST(ScenarioParserTest, WordsReadAsTheirValues) {
    struct Case {
        Word word;
        Value value;
    };
    const Case cases[] = {
        {{"true", false}, true},
        {{"false", false}, false},
        {{"12", false}, 12LL},
        {{"-15", false}, -15LL},
        {{"1.35", false}, 1.35},
        {{".5", false}, 0.5},
        {{"true", true}, std::string("true")},
        {{"12", true}, std::string("12")},
        {{"inf", false}, std::string("inf")},
        {{"com.example.mail", false}, std::string("com.example.mail")},
        {{"1.2.3", false}, std::string("1.2.3")},
    };
    for (const Case& c : cases) EXPECT_EQ(valueOf(c.word), c.value) << c.word.text;
    EXPECT_EQ(describe(Value{20.0}), "20.0");
    EXPECT_EQ(describe(Value{std::string("x")}), "\"x\"");
}

// The line error that the line's command gives as it reads its words (on a session whose
// device is never booted), as printed.
std::string refusal(const std::string& line) {
    Command command = parseLine(line, "t.scn", 7);
    std::ostringstream ignored;
    Session session(SessionOptions{"/nonexistent", ".", false, &ignored, &ignored});
    try {
        ResolvedCommand resolved = resolve(command);
        resolved.spec.run(session, resolved.arguments);
    } catch (const LineError& error) {
        return formatError(error);
    }
    return "";
}

// A line and a text that its refusal must contain.
struct RefusedLine {
    const char* line;
    const char* says;
};

TEST(ScenarioParserTest, UnknownCommandsGetTheClosestOneAsHint) {
    const RefusedLine cases[] = {
        {"swicher show", "did you mean \"switcher show\""},
        {"prefs sett enable true", "did you mean \"prefs set KEY VALUE\""},
        {"expect runing com.a", "did you mean \"expect running ID...|none\""},
        {"wiat 1", "did you mean \"wait SECONDS\""},
        // Nothing is that close: no guess.
        {"clear", "unknown command \"clear\" (type help for every command)"},
        {"respring now", "unknown command \"respring now\" (type help for every command)"},
    };
    for (const RefusedLine& c : cases) {
        try {
            resolve(parseLine(c.line, "t.scn", 7));
            ADD_FAILURE() << "resolved: " << c.line;
        } catch (const LineError& error) {
            EXPECT_NE(formatError(error).find(c.says), std::string::npos) << formatError(error);
            EXPECT_TRUE(formatError(error).starts_with("t.scn:7: unknown command"))
                << formatError(error);
        }
    }
}

TEST(ScenarioParserTest, BadArgumentsAreRefusedBeforeTheDeviceIsTouched) {
    // Each refusal happens while reading the words, so no device is needed.
    const RefusedLine cases[] = {
        {"wait soon", "\"soon\" is no number (usage: wait SECONDS)"},
        {"wait -1", "time only moves forward"},
        {"wait -nan", "wait takes a finite number of seconds"},
        {"wait -inf", "wait takes a finite number of seconds"},
        {"wait", "too few words"},
        {"wait 1e308", "the clock stops at 1000000000 s"},
        {"wait 1.3499999995", "the clock counts whole nanoseconds"},
        {"device ios 8.4 screen nanxnan", "the screen needs a finite size"},
        {"device ios 8.4 screen 375xinf", "the screen needs a finite size"},
        // The bounds of a picture, refused at boot, either side of each bound.
        {"device ios 8.4 screen 99999x99999",
         "the screen \"99999x99999\" is out of bounds: each side must be 1 to 2048 points"},
        {"device ios 8.4 screen 2049x568", "is out of bounds"},
        {"device ios 8.4 screen 320x0.5", "is out of bounds"},
        {"device ios 8.4 screen 0x568", "is out of bounds"},
        {"switch apply -1", "a switch state is a number from 0 to 2147483647"},
        {"switch apply 4294967296", "a switch state is a number from 0 to 2147483647"},
        {"orientation sideways",
         "\"sideways\" is not one of portrait, upside-down, landscape-left"},
        {"switch apply on", "\"on\" is no integer (usage: switch apply N)"},
        {"expect buttons kill@1,2", "\"kill@1,2\" is no button such as kill@281,517,29x31"},
        {"expect running", "list what you expect, or write none"},
        {"file format json", "\"json\" is not one of xml, binary"},
        {"tap kill now", "unexpected \"now\""},
        {"tap 10", "too few words (usage: tap kill|left|right|X Y)"},
        {"hold 10 20 30", "unexpected \"30\""},
        {"tap 10 -nan", "a touch takes finite numbers of points"},
        {"swipe 10 20 0 -inf", "a touch takes finite numbers of points"},
        {"swipe 10 20 0", "too few words (usage: swipe X Y DX DY)"},
    };
    for (const RefusedLine& c : cases) {
        std::string printed = refusal(c.line);
        EXPECT_TRUE(printed.starts_with("t.scn:7: ")) << c.line << " -> " << printed;
        EXPECT_NE(printed.find(c.says), std::string::npos) << c.line << " -> " << printed;
    }
}

TEST(ScenarioParserTest, HelpComesFromTheTable) {
    std::string all = helpText();
    for (const CommandSpec& spec : commandTable())
        EXPECT_NE(all.find(spec.usage), std::string::npos) << spec.name;
    std::string prefs = helpText("prefs");
    EXPECT_NE(prefs.find("prefs keep ID"), std::string::npos);
    EXPECT_EQ(prefs.find("wait SECONDS"), std::string::npos);
    // A prefix of any length, within a word too.
    const std::string sw = helpText("expect sw");
    EXPECT_NE(sw.find("expect switch on|off"), std::string::npos) << sw;
    EXPECT_NE(sw.find("expect switcher shown|hidden"), std::string::npos) << sw;
    EXPECT_EQ(sw.find("expect setting"), std::string::npos) << sw;
    EXPECT_EQ(helpText("swich tap"),
              "no command \"swich tap\" (did you mean \"switch tap\"? help lists every command)\n");
    EXPECT_EQ(helpText("respring"), "no command \"respring\" (help lists every command)\n");
    EXPECT_NE(helpText("quit").find("leaves the shell"), std::string::npos);
}

}  // namespace
}  // namespace sim
