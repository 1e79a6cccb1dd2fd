// NSFileManager: presence of device paths.
#include "device/foundation/Foundation.h"
#include "device/runtime/ClassBuilder.h"
#include "device/runtime/RootObject.h"
#include "device/system/FileSystem.h"

namespace device {
namespace {

id defaultManager(id cls, SEL) {
    static id const shared = allocateInstance(reinterpret_cast<Class>(cls));
    return shared;
}

BOOL fileExistsAtPath(id, SEL, id path) {
    return fileSystem().exists(textOf(path)) ? YES : NO;
}

}  // namespace

void defineFileManagerClass() {
    ClassBuilder("NSFileManager", "NSObject")
        .classMethod("defaultManager", imp(defaultManager), "@@:")
        .method("fileExistsAtPath:", imp(fileExistsAtPath), "c@:@")
        .finish();
}

}  // namespace device
