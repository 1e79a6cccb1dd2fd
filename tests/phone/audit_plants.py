#!/usr/bin/env python3
"""Plants each fault of the old armv7 linker into a copy of the linked extension and holds that
the relocation audit reports it, naming the relocation:
    audit_plants.py OBJECT IMAGE
The unplanted copy must pass, so that each report comes from its plant."""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "phone", "armv7"))
from macho32 import MachO  # noqa: E402
from relocation_audit import ARM_RELOC_HALF_SECTDIFF, Audit  # noqa: E402


def put_word(data, image, address, value):
    struct.pack_into("<I", data, image.file_offset(address), value & 0xFFFFFFFF)


def import_pointer(obj, image, name):
    """The image address of the plain data pointer to the import `name`."""
    label = next(s for s in obj.symbols if s.name == f"{name}$import_pointer")
    data = obj.section("__DATA,__data")
    return label.value - data.addr + image.section("__DATA,__data").addr


def unbind_import_pointer(obj, image, data):
    # Merged non-lazy pointers keep no bind: the pointer stays zero.
    pointer = import_pointer(obj, image, "___stack_chk_guard")
    bind = image.binds()[pointer]
    data[image.dyld_info[2] + bind.opcode] = 0x51  # BIND_OPCODE_SET_TYPE_IMM(pointer): no bind
    return "the pointer to ___stack_chk_guard+0 is bound to nothing"


def pointer_to_another_symbol(obj, image, data):
    # An extern pointer resolved to another symbol: the initialiser names another function.
    initialisers = image.section("__DATA,__mod_init_func")
    other = next(s for s in image.symbols if s.defined and s.name == "_prefsChanged")
    put_word(data, image, initialisers.addr, other.value)
    return f"holds {other.value:#x}"


def difference_to_atom_start(obj, image, data):
    # A movw/movt difference to a label inside an unnamed atom resolved to the atom's start.
    target = import_pointer(obj, image, "_kCFPreferencesAnyHost")
    text = obj.section("__TEXT,__text")
    linked_text = image.section("__TEXT,__text")
    data_delta = image.section("__DATA,__data").addr - obj.section("__DATA,__data").addr
    for r in obj.relocations(text):
        if r.type == ARM_RELOC_HALF_SECTDIFF and not r.length & 1 and \
                r.value + data_delta == target:
            site = r.address + linked_text.addr
            instruction = image.word(site)
            low = (((instruction >> 4) & 0xF000) | (instruction & 0xFFF)) - 4
            put_word(data, image, site,
                     (instruction & 0xFFF0F000) | ((low & 0xF000) << 4) | (low & 0xFFF))
            return f"__TEXT,__text+{r.address:#x} (type 9): the movw of"
    raise AssertionError("no movw reaches the pointer to _kCFPreferencesAnyHost")


def branch_through_a_shim(obj, image, data):
    # A call that reaches a linker-made shim instead of its target.
    text = obj.section("__TEXT,__text")
    call = next(r for r in obj.relocations(text) if r.type == 5 and r.extern and
                obj.symbols[r.symbolnum].defined)
    site = call.address + image.section("__TEXT,__text").addr
    instruction = image.word(site)
    put_word(data, image, site, (instruction & 0xFF000000) | ((instruction + 1) & 0xFFFFFF))
    return f"__TEXT,__text+{call.address:#x} (type 5): the branch to " \
           f"{obj.symbols[call.symbolnum].name} reaches"


def thumb_bit_in_trie(obj, image, data):
    # The trie's address of an exported function with the wrong Thumb bit.
    address = image.exports()["_prefsChanged"][1]
    trie = data[image.dyld_info[8]:image.dyld_info[8] + image.dyld_info[9]]
    encoded = bytearray()
    value = address
    while True:
        byte = value & 0x7F
        value >>= 7
        encoded.append(byte | (0x80 if value else 0))
        if not value:
            break
    at = image.dyld_info[8] + trie.index(bytes(encoded))
    data[at] ^= 1
    return "export _prefsChanged: the trie gives"


def helper_through_another_pointer(obj, image, data):
    # Lazy binding that would jump through the wrong pointer of the linker's own.
    helper = image.section("__TEXT,__stub_helper")
    put_word(data, image, helper.addr + 32, image.word(helper.addr + 32) - 4)
    return "not dyld_stub_binder"


def word_changed_unasked(obj, image, data):
    # A fix-up that no relocation asked for: the first instruction, a push, rewritten.
    text = image.section("__TEXT,__text")
    put_word(data, image, text.addr, image.word(text.addr) ^ 0x1)
    return "__TEXT,__text+0x0: changed where no relocation asked"


PLANTS = [
    ("non-lazy pointer left unbound", unbind_import_pointer),
    ("extern pointer resolved to another symbol", pointer_to_another_symbol),
    ("movw/movt difference resolved to its atom's start", difference_to_atom_start),
    ("call sent through a shim", branch_through_a_shim),
    ("export trie's Thumb bit wrong", thumb_bit_in_trie),
    ("stub helper jumping through another pointer", helper_through_another_pointer),
    ("a word changed where no relocation asked", word_changed_unasked),
]


def audit(obj, path):
    result = Audit(obj, MachO(path))
    result.run()
    return result.faults


def main(argv):
    obj_path, image_path = argv[1], argv[2]
    obj, image = MachO(obj_path), MachO(image_path)
    clean = audit(obj, image_path)
    if clean:
        print("the unplanted image does not pass:", *clean, sep="\n  ")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for description, plant in PLANTS:
            data = bytearray(image.data)
            expected = plant(obj, image, data)
            planted = os.path.join(folder, "planted")
            with open(planted, "wb") as f:
                f.write(data)
            faults = audit(obj, planted)
            if not any(expected in fault for fault in faults):
                failed += 1
                print(f"{description}: not reported as '{expected}'; the audit said:",
                      *faults, sep="\n  ")
            else:
                print(f"{description}: reported")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
