// The armv7 slice declares its enable controller's ivars as a 32-bit phone lays them out (a
// 4-byte object pointer, 1-byte BOOLs); on the device an object ivar takes the host's pointer
// size, so that the host reads an id there while the emulated code reads and writes its word at
// the same offset through the handle, and the BOOLs beside it keep their values.
#include <gtest/gtest.h>
#include <objc/runtime.h>

#include <cstring>

#include "host/Message.h"
#include "tests/support/DeviceFixture.h"

namespace {
using namespace host::literals;

class Arm32IvarTest : public testing_support::DeviceTest {};

TEST_F(Arm32IvarTest, AnObjectIvarOfTheFileHoldsAHostIdBesideItsBooleans) {
    profile.build = device::Build::forPhone;
    profile.cpu = device::CpuKind::armv7s;
    writeSettings({{"enable", true}});
    bootSwitcher();
    Class controllerClass = objc_getClass("FerrowickController");
    ASSERT_NE(controllerClass, Nil);
    Ivar prefs = class_getInstanceVariable(controllerClass, "prefs");
    ASSERT_NE(prefs, nullptr);
    EXPECT_STREQ(ivar_getTypeEncoding(prefs), "@");
    EXPECT_EQ(ivar_getOffset(prefs) % alignof(id), 0);
    // The controller that the file's own sharedInstance made and filled.
    id controller = host::send<id>(reinterpret_cast<id>(controllerClass), "sharedInstance"_sel);
    ASSERT_NE(controller, nil);
    id defaults = object_getIvar(controller, prefs);
    ASSERT_NE(defaults, nil);
    EXPECT_STREQ(class_getName(object_getClass(defaults)), "NSUserDefaults");
    // _enable came from the settings file, _prefsChangedFromSettings was cleared.
    const auto* bytes = reinterpret_cast<const unsigned char*>(controller);
    for (const auto& [name, value] : {std::pair{"_enable", 1}, {"_prefsChangedFromSettings", 0}}) {
        Ivar flag = class_getInstanceVariable(controllerClass, name);
        ASSERT_NE(flag, nullptr) << name;
        EXPECT_EQ(bytes[ivar_getOffset(flag)], value) << name;
    }
}

}  // namespace
