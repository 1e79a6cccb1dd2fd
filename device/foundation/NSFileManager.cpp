// NSFileManager: presence of device paths.
#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/system/FileSystem.h"
#include "host/ClassBuilder.h"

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
    host::ClassBuilder("NSFileManager", "NSObject")
        .classMethod("defaultManager", host::imp(defaultManager), "@@:")
        .method("fileExistsAtPath:", host::imp(fileExistsAtPath), "c@:@")
        .finish();
}

}  // namespace device
