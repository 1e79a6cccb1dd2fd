#!/usr/bin/env python3
"""Reads the package's Mach-O files as the iOS 7.0 and 8.4 kernel and dyld read them.

    loader_check.py TABLE PACKAGE              every Mach-O file of the package, every slice
    loader_check.py --mutations TABLE PACKAGE  each known fault, planted into a copy, is caught

For every slice, arm64 and armv7: the code signature (a SHA-1 CodeDirectory the kernel accepts,
every page hash recomputed, the code limit at the signature's offset), every linked library
against the platform's version table, every load command one that dyld of that release knows
(and none marking the code encrypted), the minimum OS, the CPU type and subtype against the fat
header's, and the segments' alignment (16 KiB for arm64, 4 KiB for armv7). Hashes and versions
are computed here, with hashlib, from the bytes alone. The mutations are planted into each slice
in turn.
"""
import hashlib
import io
import struct
import sys
import tarfile

RELEASES = {"7.0": 0x070000, "8.4": 0x080400}

MH_MAGIC_64 = 0xFEEDFACF
MH_MAGIC = 0xFEEDFACE
FAT_MAGIC = 0xCAFEBABE
FILE_TYPES = {6: "MH_DYLIB", 8: "MH_BUNDLE"}
PAGE_SIZE = 4096

LC_REQ_DYLD = 0x80000000
LC_SEGMENT = 0x1
LC_SEGMENT_64 = 0x19
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD
LC_REEXPORT_DYLIB = 0x1F | LC_REQ_DYLD
LC_VERSION_MIN_IPHONEOS = 0x25
LC_CODE_SIGNATURE = 0x1D
LC_ENCRYPTION_INFO = 0x21
LC_ENCRYPTION_INFO_64 = 0x2C
DYLIB_COMMANDS = {LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB}

# The load commands that dyld of iOS 7.0 knows in a library or a bundle of either width; iOS 8
# adds the linker's optimisation hints. Later ones (LC_BUILD_VERSION 0x32, LC_DYLD_EXPORTS_TRIE
# 0x80000033, LC_DYLD_CHAINED_FIXUPS 0x80000034) it either refuses or ignores, and with them the
# file's minimum OS or its fixups.
COMMON_COMMANDS_7 = {
    0x02: "LC_SYMTAB", 0x0B: "LC_DYSYMTAB", 0x0C: "LC_LOAD_DYLIB", 0x0D: "LC_ID_DYLIB",
    0x1B: "LC_UUID", 0x1D: "LC_CODE_SIGNATURE",
    0x1E: "LC_SEGMENT_SPLIT_INFO", 0x22: "LC_DYLD_INFO", 0x80000022: "LC_DYLD_INFO_ONLY",
    0x25: "LC_VERSION_MIN_IPHONEOS", 0x26: "LC_FUNCTION_STARTS", 0x29: "LC_DATA_IN_CODE",
    0x2A: "LC_SOURCE_VERSION", 0x2B: "LC_DYLIB_CODE_SIGN_DRS",
    0x2D: "LC_LINKER_OPTION", 0x80000018: "LC_LOAD_WEAK_DYLIB",
    0x8000001C: "LC_RPATH", 0x8000001F: "LC_REEXPORT_DYLIB",
}


class Format:
    """What differs between a 64-bit (arm64) and a 32-bit (armv7) slice."""

    def __init__(self, name, magic, cpu, subtypes, header, segment, segment_fields, flags_at,
                 sections_at, section_size, section_offset_at, encryption, alignment,
                 command_alignment):
        self.name, self.magic, self.cpu, self.subtypes = name, magic, cpu, subtypes
        self.header, self.segment, self.segment_fields = header, segment, segment_fields
        self.flags_at, self.sections_at = flags_at, sections_at
        self.section_size, self.section_offset_at = section_size, section_offset_at
        self.encryption, self.alignment = encryption, alignment
        self.command_alignment = command_alignment
        self.segment_size = flags_at + 4
        known = {**COMMON_COMMANDS_7, segment: "LC_SEGMENT", encryption: "LC_ENCRYPTION_INFO"}
        self.known_commands = {
            "7.0": known,
            "8.4": {**known, 0x2E: "LC_LINKER_OPTIMIZATION_HINT"},
        }


ARM64 = Format("arm64", MH_MAGIC_64, 0x0100000C, {0: "ALL", 1: "V8"},  # arm64e (2): iOS 12
               32, LC_SEGMENT_64, "<4Q", 68, 64, 80, 48, LC_ENCRYPTION_INFO_64, 0x4000, 8)
ARMV7 = Format("armv7", MH_MAGIC, 0xC, {9: "V7", 11: "V7S"},
               28, LC_SEGMENT, "<4I", 52, 48, 68, 40, LC_ENCRYPTION_INFO, 0x1000, 4)
FORMATS = {f.magic: f for f in (ARM64, ARMV7)}

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSMAGIC_REQUIREMENTS = 0xFADE0C01
CSSLOT_CODEDIRECTORY = 0
CSSLOT_REQUIREMENTS = 2
CS_ADHOC = 0x2
# The CodeDirectory versions this check accepts. The iOS 7 and 8 kernels check no version at
# all (0x20100 adds the scatter list, 0x20200 the team identifier, which xnu-2782 already
# reads); the check is stricter than they are so that our own signer keeps writing the plain
# layout it writes today.
CD_VERSIONS = range(0x20001, 0x20100 + 1)
CS_HASHTYPE_SHA1 = 1
SHA1_SIZE = 20


class Refused(Exception):
    """What the phone's kernel or dyld would refuse the file for."""


def version_text(packed):
    return f"{packed >> 16}.{(packed >> 8) & 0xFF}.{packed & 0xFF}"


def packed_version(text):
    major, minor, patch = (int(part) for part in text.split("."))
    return (major << 16) | (minor << 8) | patch


def read_table(path):
    """The version table: install name -> compatibility version, packed."""
    table = {}
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            columns = line.split("\t")
            if len(columns) != 5:
                raise SystemExit(f"{path}:{number}: {len(columns)} columns, five wanted")
            table[columns[1]] = packed_version(columns[3])
    return table


def u32(data, offset, big=False):
    if offset < 0 or offset + 4 > len(data):
        raise Refused(f"a field at {offset:#x} lies outside its data")
    return struct.unpack_from(">I" if big else "<I", data, offset)[0]


def slices(data):
    """(name, offset, bytes) of each slice: the file itself, or each slice of a fat file, whose
    header must name the CPU that the slice's own header names, at a page-aligned offset."""
    if len(data) >= 4 and u32(data, 0, big=True) == FAT_MAGIC:
        count = u32(data, 4, big=True)
        if count > 16:
            raise Refused("a fat header with too many slices")
        result = []
        for index in range(count):
            cpu, _, offset, size, _ = struct.unpack_from(">5I", data, 8 + 20 * index)
            name = f"slice {index} (cpu {cpu:#x})"
            if offset + size > len(data):
                raise Refused(f"fat slice {index} runs past the end of the file")
            if offset % PAGE_SIZE:
                raise Refused(f"{name} at {offset:#x}, not on a page boundary")
            if u32(data, offset + 4) != cpu:
                raise Refused(f"{name}: the slice's own header names cpu {u32(data, offset + 4):#x}")
            result.append((name, offset, data[offset:offset + size]))
        return result
    return [("thin", 0, data)]


def slice_format(data):
    if len(data) < 28 or u32(data, 0) not in FORMATS:
        raise Refused("not a Mach-O file of arm64 or armv7")
    return FORMATS[u32(data, 0)]


def load_commands(data):
    """(cmd, offset, size) of every load command, after checking that each lies inside."""
    f = slice_format(data)
    count, size = u32(data, 16), u32(data, 20)
    if f.header + size > len(data):
        raise Refused("the load commands run past the end of the file")
    commands, at = [], f.header
    for index in range(count):
        cmd, cmdsize = u32(data, at), u32(data, at + 4)
        if cmdsize < 8 or cmdsize % f.command_alignment or at + cmdsize > f.header + size:
            raise Refused(f"load command {index} has a bad size")
        commands.append((cmd, at, cmdsize))
        at += cmdsize
    return commands


def check_cpu(data):
    f = slice_format(data)
    cpu, subtype, filetype = u32(data, 4), u32(data, 8), u32(data, 12)
    if cpu != f.cpu:
        raise Refused(f"CPU type {cpu:#x} in a {f.name} header")
    if subtype & 0x00FFFFFF not in f.subtypes:
        raise Refused(f"{f.name} subtype {subtype:#x}, which iOS 7 and 8 do not run")
    if filetype not in FILE_TYPES:
        raise Refused(f"file type {filetype}, not a library or a bundle")


def check_commands(data, commands, release):
    f = slice_format(data)
    known = f.known_commands[release]
    for cmd, _, _ in commands:
        if cmd not in known:
            raise Refused(f"load command {cmd:#x}, which dyld of iOS {release} does not know")
    for cmd, at, _ in commands:
        if cmd == f.encryption and u32(data, at + 16) != 0:
            raise Refused("marked encrypted (cryptid set): the kernel would decrypt plain code")
    minimums = [u32(data, at + 8) for cmd, at, _ in commands if cmd == LC_VERSION_MIN_IPHONEOS]
    if len(minimums) != 1:
        raise Refused(f"{len(minimums)} LC_VERSION_MIN_IPHONEOS commands, one wanted")
    if minimums[0] > RELEASES[release]:
        raise Refused(f"minimum OS {version_text(minimums[0])}, above iOS {release}")


def segments(data, commands):
    f = slice_format(data)
    result = []
    for cmd, at, size in commands:
        if cmd != f.segment:
            continue
        if size < f.segment_size:
            raise Refused("a segment command too short")
        name = data[at + 8:at + 24].rstrip(b"\0").decode("ascii", "replace")
        vmaddr, vmsize, fileoff, filesize = struct.unpack_from(f.segment_fields, data, at + 24)
        flags = u32(data, at + f.flags_at)
        result.append((name, vmaddr, vmsize, fileoff, filesize, flags))
    return result


def check_segments(data, commands):
    f = slice_format(data)
    found = segments(data, commands)
    if not found or found[0][0] != "__TEXT" or found[0][3] != 0:
        raise Refused("the first segment is not __TEXT at the file's start")
    for name, vmaddr, vmsize, fileoff, filesize, flags in found:
        if name == "__DATA_CONST" or flags & 0x10:  # SG_READ_ONLY
            raise Refused(f"segment {name} asks dyld to make it read-only after binding")
        if vmaddr % f.alignment or fileoff % f.alignment:
            raise Refused(f"segment {name} is not aligned to {f.alignment // 1024} KiB")
        if filesize > vmsize or fileoff + filesize > len(data):
            raise Refused(f"segment {name} maps bytes past its size or the file")


def check_libraries(data, commands, table):
    for cmd, at, size in commands:
        if cmd not in DYLIB_COMMANDS:
            continue
        name_offset = u32(data, at + 8)
        if name_offset >= size:
            raise Refused("a library command whose name lies outside it")
        name = data[at + name_offset:at + size].split(b"\0")[0].decode("ascii", "replace")
        asked = u32(data, at + 20)
        if name not in table:
            raise Refused(f"links {name}, which is not in the platform's table")
        if asked > table[name]:
            raise Refused(f"Incompatible library version: asks {name} for "
                          f"{version_text(asked)}, but iOS 7.0 provides {version_text(table[name])}")


def code_directory(signature):
    """The SHA-1 CodeDirectory at slot 0 of the signature, as a bytes object of its length."""
    if u32(signature, 0, big=True) != CSMAGIC_EMBEDDED_SIGNATURE:
        raise Refused("the signature is not an embedded-signature SuperBlob")
    if u32(signature, 4, big=True) > len(signature):
        raise Refused("the SuperBlob is longer than the signature")
    count = u32(signature, 8, big=True)
    directories, requirements = [], None
    for index in range(count):
        slot, offset = u32(signature, 12 + 8 * index, big=True), u32(signature, 16 + 8 * index, big=True)
        length = u32(signature, offset + 4, big=True)
        if offset + length > len(signature):
            raise Refused(f"signature blob {index} runs past the signature")
        blob = signature[offset:offset + length]
        if slot == CSSLOT_CODEDIRECTORY:
            directories.append(blob)
        elif slot == CSSLOT_REQUIREMENTS:
            requirements = blob
    if len(directories) != 1:
        raise Refused(f"{len(directories)} CodeDirectories at slot 0, one wanted")
    return directories[0], requirements


def check_signature(data, commands):
    found = [(at, size) for cmd, at, size in commands if cmd == LC_CODE_SIGNATURE]
    if len(found) != 1:
        raise Refused(f"{len(found)} LC_CODE_SIGNATURE commands, one wanted")
    dataoff, datasize = u32(data, found[0][0] + 8), u32(data, found[0][0] + 12)
    if dataoff + datasize > len(data):
        raise Refused("the signature runs past the end of the file")
    linkedit = [s for s in segments(data, commands) if s[0] == "__LINKEDIT"]
    if not linkedit or not linkedit[0][3] <= dataoff <= dataoff + datasize <= linkedit[0][3] + linkedit[0][4]:
        raise Refused("the signature lies outside __LINKEDIT")
    cd, requirements = code_directory(data[dataoff:dataoff + datasize])
    if u32(cd, 0, big=True) != CSMAGIC_CODEDIRECTORY:
        raise Refused("slot 0 holds no CodeDirectory")
    version, flags, hash_offset = (u32(cd, 8, big=True), u32(cd, 12, big=True), u32(cd, 16, big=True))
    special, code_slots, code_limit = (u32(cd, 24, big=True), u32(cd, 28, big=True), u32(cd, 32, big=True))
    hash_size, hash_type, page_shift = cd[36], cd[37], cd[39]
    if version not in CD_VERSIONS:
        raise Refused(f"CodeDirectory version {version:#x}, which the iOS 7/8 kernel does not read")
    if hash_type != CS_HASHTYPE_SHA1 or hash_size != SHA1_SIZE:
        raise Refused(f"hash type {hash_type} of size {hash_size}: the iOS 7/8 kernel reads SHA-1 only")
    if page_shift != 12:
        raise Refused(f"page size 2^{page_shift}, not 4 KiB")
    if not flags & CS_ADHOC:
        raise Refused("a signature without a certificate that is not marked ad hoc")
    if code_limit != dataoff:
        raise Refused(f"code limit {code_limit:#x}, not the signature's offset {dataoff:#x}")
    if code_slots != (code_limit + PAGE_SIZE - 1) // PAGE_SIZE:
        raise Refused(f"{code_slots} code slots for {code_limit} bytes")
    if hash_offset < special * SHA1_SIZE or hash_offset + code_slots * SHA1_SIZE > len(cd):
        raise Refused("the hash slots lie outside the CodeDirectory")
    for page in range(code_slots):
        stored = cd[hash_offset + page * SHA1_SIZE:hash_offset + (page + 1) * SHA1_SIZE]
        code = data[page * PAGE_SIZE:min((page + 1) * PAGE_SIZE, code_limit)]
        if hashlib.sha1(code).digest() != stored:
            raise Refused(f"code page {page} does not match its hash: code signature invalid")
    if special >= CSSLOT_REQUIREMENTS and requirements is not None:
        if u32(requirements, 0, big=True) != CSMAGIC_REQUIREMENTS:
            raise Refused("slot 2 holds no requirements blob")
        stored = cd[hash_offset - CSSLOT_REQUIREMENTS * SHA1_SIZE:hash_offset - SHA1_SIZE]
        if hashlib.sha1(requirements).digest() != stored:
            raise Refused("the requirements do not match their hash")


def check_slice(data, table, release):
    commands = load_commands(data)
    check_cpu(data)
    check_commands(data, commands, release)
    check_segments(data, commands)
    check_libraries(data, commands, table)
    check_signature(data, commands)


def check_file(data, table):
    """Every fault of every slice, for each release: a list of texts, empty when it loads."""
    faults = []
    try:
        parts = slices(data)
    except Refused as refused:
        return [str(refused)]
    for name, _, part in parts:
        for release in RELEASES:
            try:
                check_slice(part, table, release)
            except Refused as refused:
                faults.append(f"{name}, iOS {release}: {refused}")
    return faults


def package_files(path):
    """(path, bytes) of every regular file in the package's data archive, read with no tool."""
    with open(path, "rb") as file:
        archive = file.read()
    if not archive.startswith(b"!<arch>\n"):
        raise SystemExit(f"{path}: not a Debian package")
    at = 8
    while at + 60 <= len(archive):
        name = archive[at:at + 16].decode().strip().rstrip("/")
        size = int(archive[at + 48:at + 58].decode().strip())
        member = archive[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name.startswith("data.tar"):
            with tarfile.open(fileobj=io.BytesIO(member)) as tar:
                return [(entry.name.lstrip("."), tar.extractfile(entry).read())
                        for entry in tar.getmembers() if entry.isfile()]
    raise SystemExit(f"{path}: no data archive")


def is_mach_o(data):
    return len(data) >= 4 and (u32(data, 0) in FORMATS or u32(data, 0, big=True) == FAT_MAGIC)


def mach_o_files(package):
    return [(name, data) for name, data in package_files(package) if is_mach_o(data)]


def check_package(table, package):
    files = mach_o_files(package)
    if not files:
        print(f"{package}: no Mach-O file")
        return 1
    failed = 0
    for name, data in files:
        faults = check_file(data, table)
        for fault in faults:
            print(f"{name}: {fault}")
        if not faults:
            print(f"{name}: loads on iOS {' and '.join(RELEASES)}")
        failed += bool(faults)
    return 1 if failed else 0


# Mutations: each plants one fault the device would refuse into one slice; the check must name
# it. A mutation that finds nothing to change in a slice (no encryption command) answers False.
def text_section(data):
    f = slice_format(data)
    for cmd, at, size in load_commands(data):
        if cmd == f.segment:
            for index in range(u32(data, at + f.sections_at)):
                section = at + f.segment_size + f.section_size * index
                if data[section:section + 16].rstrip(b"\0") == b"__text":
                    return u32(data, section + f.section_offset_at)
    raise SystemExit("no __text section")


def signature_cd(data):
    for cmd, at, _ in load_commands(data):
        if cmd == LC_CODE_SIGNATURE:
            dataoff = u32(data, at + 8)
            return dataoff + u32(data, dataoff + 16, big=True)  # slot 0's offset
    raise SystemExit("no signature")


def command_at(data, wanted):
    return [at for cmd, at, _ in load_commands(data) if cmd == wanted]


def flip_code_byte(data):
    data[text_section(data) + 5] ^= 0x01


def sha256_hash_type(data):
    data[signature_cd(data) + 37] = 2


def raise_compatibility(data):
    for at in command_at(data, LC_LOAD_DYLIB):
        struct.pack_into("<I", data, at + 20, u32(data, at + 20) + 1)


def build_version_command(data):
    struct.pack_into("<I", data, command_at(data, LC_VERSION_MIN_IPHONEOS)[0], 0x32)


def marked_encrypted(data):
    found = command_at(data, slice_format(data).encryption)
    if not found:
        return False
    struct.pack_into("<I", data, found[0] + 16, 1)


def unrun_subtype(data):
    struct.pack_into("<I", data, 8, 2)  # arm64e on arm64, ARMv4T on ARM


def newer_minimum_os(data):
    struct.pack_into("<I", data, command_at(data, LC_VERSION_MIN_IPHONEOS)[0] + 8, 0x090000)


def unaligned_segment(data):
    """__TEXT's successor moved half a page on in memory."""
    f = slice_format(data)
    at = [at for cmd, at, _ in load_commands(data) if cmd == f.segment][1]
    field = "<" + f.segment_fields[-1]  # one vmaddr, 64 or 32 bits wide
    struct.pack_into(field, data, at + 24, struct.unpack_from(field, data, at + 24)[0] + f.alignment // 2)


MUTATIONS = [
    ("a flipped byte in the code", flip_code_byte, "does not match its hash"),
    ("the CodeDirectory's hash type changed to SHA-256", sha256_hash_type, "reads SHA-1 only"),
    ("every compatibility version raised by one", raise_compatibility, "Incompatible library version"),
    ("LC_BUILD_VERSION in place of LC_VERSION_MIN_IPHONEOS", build_version_command, "does not know"),
    ("a CPU subtype that iOS 7 and 8 do not run", unrun_subtype, "do not run"),
    ("a minimum OS of 9.0", newer_minimum_os, "above iOS"),
    ("the encryption command's cryptid set", marked_encrypted, "marked encrypted"),
    ("a segment off its page alignment", unaligned_segment, "is not aligned to"),
]


def fat_cpu_mismatch(data, index):
    """The fat header's entry of slice `index` naming the other CPU."""
    entry = 8 + 20 * index
    cpu = u32(data, entry, big=True)
    struct.pack_into(">I", data, entry, ARMV7.cpu if cpu == ARM64.cpu else ARM64.cpu)


def check_mutations(table, package):
    failed = 0
    for name, data in mach_o_files(package):
        if check_file(data, table):
            print(f"{name}: refused before any mutation")
            failed += 1
            continue
        for slice_name, offset, part in slices(data):
            for description, mutate, expected in MUTATIONS:
                planted = bytearray(part)
                if mutate(planted) is False:
                    print(f"{name}: {slice_name}: {description}: nothing to plant it in")
                    continue
                mutant = bytearray(data)
                mutant[offset:offset + len(part)] = planted
                faults = check_file(bytes(mutant), table)
                caught = len(faults) == len(RELEASES) and \
                    all(expected in fault and fault.startswith(slice_name) for fault in faults)
                print(f"{name}: {slice_name}: {description}: "
                      f"{'caught' if caught else 'MISSED'}: {faults}")
                failed += not caught
        if len(slices(data)) > 1:
            mutant = bytearray(data)
            fat_cpu_mismatch(mutant, 0)
            faults = check_file(bytes(mutant), table)
            caught = len(faults) == 1 and "the slice's own header names cpu" in faults[0]
            print(f"{name}: a fat header naming the other CPU: "
                  f"{'caught' if caught else 'MISSED'}: {faults}")
            failed += not caught
    return 1 if failed else 0


def main(argv):
    mutations = argv[1:2] == ["--mutations"]
    arguments = argv[2:] if mutations else argv[1:]
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    table = read_table(arguments[0])
    return (check_mutations if mutations else check_package)(table, arguments[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
