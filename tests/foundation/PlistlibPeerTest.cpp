// Settings files that Python's plistlib writes, XML and binary, with every value type and the
// edges of each, go through the switch's on action and through a settings-pane write; plistlib
// must read the result as the same dictionary plus the one changed key.
#include <vector>

#include "device/settings/DeviceFiles.h"
#include "device/settings/SettingsPane.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlistFiles.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;

struct PeerCase {
    const char* name;
    const char* dictionary;  // a Python expression
    bool xmlToo;             // false where plistlib's XML cannot hold the values
};

const PeerCase kCases[] = {
    {"EveryType",
     R"({"com.a": True, "off": False, "n": 42, "neg": -7, "r": 2.5, "s": "maps:",
         "d": b"\x00\x01\xff", "t": datetime.datetime(2014, 9, 17, 12, 0, 0),
         "a": [1, "x", [True], {}], "nest": {"k": {"j": 1.0, "l": []}}, "e": {}, "ea": [],
         "ed": b""})",
     true},
    {"IntegerEdges",
     R"({"max": 2**64 - 1, "top": 2**63, "min": -2**63, "i64": 2**63 - 1, "zero": 0,
         "byte": 255, "short": 65535, "word": 2**32})",
     true},
    {"RealEdges",
     R"({"nan": nan, "inf": inf, "ninf": -inf, "negzero": -0.0, "tiny": 5e-324,
         "third": 1 / 3, "huge": 1.7976931348623157e308, "whole": 3.0})",
     true},
    {"DatesAcrossTheRange",
     R"({"1900": datetime.datetime(1900, 1, 1), "2100": datetime.datetime(2100, 1, 1),
         "first": datetime.datetime(1, 1, 1), "last": datetime.datetime(9999, 12, 31, 23, 59, 59),
         "epoch": datetime.datetime(1970, 1, 1)})",
     true},
    {"DateFractions",
     R"({"half": datetime.datetime(2001, 1, 1, 0, 0, 0, 500000),
         "before": datetime.datetime(2000, 12, 31, 23, 59, 59, 250000),
         "old": datetime.datetime(1, 1, 1, 0, 0, 0, 1)})",
     false},
    {"NulInTextsAndKeys",
     R"({"u": "café\0end", "a": "a\0b", "k\0ey": True, "\0": "\0", "com.a\0b": True})", false},
    {"Unicode",
     R"({"com.例え.アプリ": True, "ключ": "значение", "emoji 😀": "😀é", "": "empty key",
         "cr\r\nlf": " spaced \t", "amp & <lt>": "]]> &amp;"})",
     true},
    {"DeepestNesting", R"({"deep": nested(256, "array"), "d": nested(255, "dictionary")})", true},
    {"Uid", R"({"uid": UID(7), "big": UID(2**64 - 1)})", false},
};

enum class Rewrite { onAction, paneWrite };

using PeerParam = std::tuple<PeerCase, FileForm, Rewrite>;

// Every case in each form that holds it (plistlib's XML holds no NUL, uid or date fraction),
// through each rewrite.
std::vector<PeerParam> peerParams() {
    std::vector<PeerParam> params;
    for (const PeerCase& peerCase : kCases) {
        for (FileForm form : {FileForm::xml, FileForm::binary}) {
            if (form == FileForm::xml && !peerCase.xmlToo) continue;
            for (Rewrite rewrite : {Rewrite::onAction, Rewrite::paneWrite})
                params.emplace_back(peerCase, form, rewrite);
        }
    }
    return params;
}

class PlistlibPeerTest : public SwitcherTest, public ::testing::WithParamInterface<PeerParam> {};

TEST_P(PlistlibPeerTest, TheRewriteKeepsEveryOtherEntryAsPlistlibReadsIt) {
    const auto& [peerCase, form, rewrite] = GetParam();
    const std::filesystem::path folder = root.parent_path() / (root.filename().string() + "-peer");
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = folder / "before.plist";
    const std::string dictionary =
        std::string("{\"enable\": False, **") + peerCase.dictionary + "}";
    ASSERT_EQ(askPlistPeer(std::string("write ") + (form == FileForm::xml ? "xml " : "binary ") +
                               quotedPath(before),
                           dictionary, folder)
                  .first,
              0);
    writeDeviceFile(kSettingsDevicePath, fileContents(before));
    start(Gen::switcher, {}, {"com.a"});
    std::string changes;
    if (rewrite == Rewrite::onAction) {
        device::switchhost::switchApply(1);
        changes = R"({"enable": True})";
    } else {
        device::settings::setSetting("btnHeight", 12.5);
        changes = R"({"btnHeight": 12.5})";
    }
    const auto [status, said] = askPlistPeer(
        "check " + quotedPath(before) + " " + quotedPath(hostPath(kSettingsDevicePath)), changes,
        folder);
    EXPECT_EQ(status, 0) << said;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlistlibPeerTest, ::testing::ValuesIn(peerParams()), [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == FileForm::xml ? "_Xml" : "_Binary") +
               (std::get<2>(info.param) == Rewrite::onAction ? "_OnAction" : "_PaneWrite");
    });

}  // namespace
