#!/usr/bin/env python3
"""Audits a linked armv7 image against the one object it was linked from:
    relocation_audit.py OBJECT IMAGE
Every relocation of the object is recomputed from its target and compared with the image:
branch targets and their ARM or Thumb mode, calls to imports reaching their own stub, movw/movt
pairs, pointers rebased or bound to the right symbol. Outside the relocations every byte must be
the object's, nothing may be rebased or bound that no relocation asked for, each stub must reach
its own lazy pointer and stub-helper entry, and the export trie must give each exported
function's address with its Thumb bit. Prints each difference, naming the relocation, and exits
1 if there is any."""

import sys

from macho32 import MachO, MachOError

ARM_RELOC_VANILLA = 0
ARM_RELOC_PAIR = 1
ARM_RELOC_BR24 = 5
ARM_RELOC_HALF_SECTDIFF = 9
STUB_CODE = (0xE59FC004, 0xE08FC00C, 0xE59CF000)  # ldr ip,[pc,#4]; add ip,pc,ip; ldr pc,[ip]
HELPER_ENTRY = 0xE59FC000  # ldr ip,[pc]: the entry's lazy-bind offset, then b to the header
# The stub helper's header: push the entry's offset and the image's cache pointer, then jump
# through the pointer bound to dyld_stub_binder; the two words after it reach both pointers.
HELPER_HEADER = (0xE52DC004, 0xE59FC010, 0xE08FC00C, 0xE52DC004, 0xE59FC008, 0xE08FC00C,
                 0xE59CF000)


def signed24(value):
    return value - (1 << 24) if value & 0x800000 else value


class Audit:
    def __init__(self, obj, image):
        self.obj = obj
        self.image = image
        self.faults = []
        self.audited = 0
        self.sites = set()  # image addresses of every relocated word
        self.rebases = image.rebases()
        self.binds = image.binds()
        self.lazy_binds = image.binds(lazy=True)
        self.expected_rebases = set()  # pointers that relocations or the linker's own ask for
        self.expected_binds = set()
        self.deltas = {}
        for section in obj.sections:
            linked = image.section(section.name)
            if linked is None or linked.size != section.size:
                self.fault(f"section {section.name}: not in the image at its object's size")
                continue
            self.deltas[section.index] = linked.addr - section.addr
        self.stubs = self._stubs()

    def fault(self, text):
        self.faults.append(text)

    def map(self, address, hint=None):
        """The image address of an object address; an end of section counts for its section."""
        for section in self.obj.sections:
            if section.index in self.deltas and section.holds(address):
                return address + self.deltas[section.index]
        if hint in self.deltas and self.obj.sections[hint - 1].holds(address, True):
            return address + self.deltas[hint]
        raise MachOError(f"object address {address:#x} is in no section of the image")

    def _stubs(self):
        """Each import's stub address, from the image's indirect table."""
        stubs = {}
        section = self.image.section("__TEXT,__stubs")
        if section is None:
            return stubs
        for i in range(section.size // section.reserved2):
            symbol = self.image.symbols[self.image.indirect[section.reserved1 + i]]
            stubs[symbol.name] = section.addr + i * section.reserved2
        return stubs

    def run(self):
        if self.faults:
            return
        for section in self.obj.sections:
            relocations = self.obj.relocations(section)
            i = 0
            while i < len(relocations):
                r = relocations[i]
                pair = relocations[i + 1] if i + 1 < len(relocations) else None
                i += 2 if r.type == ARM_RELOC_HALF_SECTDIFF else 1
                self.audited += 1
                where = f"{section.name}+{r.address:#x} (type {r.type})"
                try:
                    self.relocation(section, r, pair, where)
                except MachOError as error:
                    self.fault(f"{where}: {error}")
        self.unrelocated_bytes()
        self.stub_path()
        self.fixups()
        self.export_trie()

    def relocation(self, section, r, pair, where):
        site = section.addr + r.address
        linked_site = self.map(site)
        self.sites.add(linked_site)
        if r.type == ARM_RELOC_BR24 and not r.scattered:
            self.branch(site, linked_site, r, where)
        elif r.type == ARM_RELOC_HALF_SECTDIFF and r.scattered:
            if pair is None or pair.type != ARM_RELOC_PAIR:
                raise MachOError("a movw/movt difference without its pair")
            self.half_difference(site, linked_site, r, pair, where)
        elif r.type == ARM_RELOC_VANILLA and r.length == 2:
            self.pointer(site, linked_site, r, where)
        else:
            self.fault(f"{where}: a relocation this audit does not know; none may pass unread")

    def branch(self, site, linked_site, r, where):
        instruction = self.obj.word(site)
        linked = self.image.word(linked_site)
        raw_target = site + 8 + signed24(instruction & 0xFFFFFF) * 4
        thumb = False
        if r.extern:
            symbol = self.obj.symbols[r.symbolnum]
            # An external branch holds its addend where a local one holds its target.
            if symbol.defined:
                expected = self.map(symbol.value) + raw_target
                thumb = symbol.thumb
            elif symbol.name in self.stubs and raw_target == 0:
                expected = self.stubs[symbol.name]
            else:
                self.fault(f"{where}: the call to {symbol.name} has no stub, or an addend")
                return
            target_name = symbol.name
        else:
            expected = self.map(raw_target, r.symbolnum)
            target_name = f"{raw_target:#x}"
        linked_blx = (linked >> 25) == 0x7D  # BLX immediate: cond 1111, 101H
        found = linked_site + 8 + signed24(linked & 0xFFFFFF) * 4 + (2 if linked & 0x1000000 and
                                                                     linked_blx else 0)
        if thumb and not linked_blx:
            self.fault(f"{where}: the branch to Thumb code {target_name} is not a BLX")
        elif not thumb and (linked & 0xFF000000) != (instruction & 0xFF000000):
            self.fault(f"{where}: the branch to {target_name} changed from "
                       f"{instruction:#010x} to {linked:#010x}")
        if found != expected:
            self.fault(f"{where}: the branch to {target_name} reaches {found:#x}, "
                       f"not {expected:#x}")

    @staticmethod
    def half(instruction):
        return ((instruction >> 4) & 0xF000) | (instruction & 0xFFF)

    def half_difference(self, site, linked_site, r, pair, where):
        if r.length & 2:
            self.fault(f"{where}: a Thumb movw/movt in ARM code")
            return
        high = bool(r.length & 1)
        instruction = self.obj.word(site)
        own, other = self.half(instruction), pair.address & 0xFFFF
        value = (own << 16 | other) if high else (other << 16 | own)
        addend = (value - (r.value - pair.value)) & 0xFFFFFFFF
        expected = (self.map(r.value) - self.map(pair.value) + addend) & 0xFFFFFFFF
        expected_half = expected >> 16 if high else expected & 0xFFFF
        linked = self.image.word(linked_site)
        if linked & 0xFFF0F000 != instruction & 0xFFF0F000:
            self.fault(f"{where}: the {'movt' if high else 'movw'} changed from "
                       f"{instruction:#010x} to {linked:#010x}")
        if self.half(linked) != expected_half:
            self.fault(f"{where}: the {'movt' if high else 'movw'} of {r.value:#x} - "
                       f"{pair.value:#x} holds {self.half(linked):#06x}, not {expected_half:#06x}")

    def pointer(self, site, linked_site, r, where):
        content = self.obj.word(site)
        linked = self.image.word(linked_site)
        if r.scattered:
            expected, name = self.map(r.value) + content - r.value, f"{r.value:#x}"
        elif r.extern and not self.obj.symbols[r.symbolnum].defined:
            name = self.obj.symbols[r.symbolnum].name
            bound = self.binds.get(linked_site)
            self.expected_binds.add(linked_site)
            if bound is None or bound.name != name or bound.addend != content:
                self.fault(f"{where}: the pointer to {name}+{content} is bound to "
                           f"{f'{bound.name}+{bound.addend}' if bound else 'nothing'}")
            if linked_site in self.rebases:
                self.fault(f"{where}: the pointer to {name} is rebased as well as bound")
            return
        elif r.extern:
            symbol = self.obj.symbols[r.symbolnum]
            expected, name = self.map(symbol.value) + content, symbol.name
        else:
            expected, name = self.map(content, r.symbolnum), f"{content:#x}"
        self.expected_rebases.add(linked_site)
        if linked != expected:
            self.fault(f"{where}: the pointer to {name} holds {linked:#x}, not {expected:#x}")
        if linked_site not in self.rebases:
            self.fault(f"{where}: the pointer to {name} is not rebased")
        if linked_site in self.binds:
            self.fault(f"{where}: the pointer to {name} is bound to {self.binds[linked_site].name}")

    def unrelocated_bytes(self):
        for section in self.obj.sections:
            if section.zerofill or section.index not in self.deltas:
                continue
            delta = self.deltas[section.index]
            original = self.obj.data[section.offset:section.offset + section.size]
            linked = self.image.bytes_at(section.addr + delta, section.size)
            for at in range(0, section.size, 4):
                if original[at:at + 4] != linked[at:at + 4] and \
                        section.addr + delta + at not in self.sites:
                    self.fault(f"{section.name}+{at:#x}: changed where no relocation asked")

    def synthesised(self, address):
        """Whether the address lies in the linker's own pointers: the lazy ones, the helper's."""
        for name in ("__DATA,__la_symbol_ptr", "__DATA,__got", "__DATA,__nl_symbol_ptr"):
            section = self.image.section(name)
            if section is not None and self.obj.section(name) is None and section.holds(address):
                return True
        return False

    def fixups(self):
        for address in sorted(self.rebases - self.expected_rebases):
            self.fault(f"{address:#x}: rebased where no relocation asked")
        for address in sorted(set(self.binds) - self.expected_binds):
            self.fault(f"{address:#x}: bound to {self.binds[address].name} where no "
                       f"relocation asked")

    def stub_path(self):
        """Each stub loads its own lazy pointer, which starts at its own stub-helper entry, whose
        lazy-bind record binds that pointer to the stub's symbol."""
        lazy = self.image.section("__DATA,__la_symbol_ptr")
        helper = self.image.section("__TEXT,__stub_helper")
        if not self.stubs:
            return
        if lazy is None or helper is None:
            self.fault("the image has stubs but no lazy pointers or stub helper")
            return
        lazy_names = {}
        for i in range(lazy.size // 4):
            symbol = self.image.symbols[self.image.indirect[lazy.reserved1 + i]]
            lazy_names[lazy.addr + 4 * i] = symbol.name
        self.helper_header(helper)
        for name, stub in self.stubs.items():
            code = tuple(self.image.word(stub + 4 * i) for i in range(3))
            if code != STUB_CODE:
                self.fault(f"the stub of {name} at {stub:#x} is not the ARM stub")
                continue
            pointer = (stub + 12 + self.image.word(stub + 12)) & 0xFFFFFFFF
            if lazy_names.get(pointer) != name:
                self.fault(f"the stub of {name} loads {pointer:#x}, "
                           f"the lazy pointer of {lazy_names.get(pointer)}")
                continue
            self.helper_entry(name, pointer, helper)

    def helper_header(self, helper):
        code = tuple(self.image.word(helper.addr + 4 * i) for i in range(len(HELPER_HEADER)))
        if code != HELPER_HEADER:
            self.fault(f"the stub helper's header at {helper.addr:#x} is not the ARM header")
            return
        cache = (helper.addr + 16 + self.image.word(helper.addr + 28)) & 0xFFFFFFFF
        binder = (helper.addr + 28 + self.image.word(helper.addr + 32)) & 0xFFFFFFFF
        bound = self.binds.get(binder)
        self.expected_binds.add(binder)
        if cache in self.rebases:
            self.expected_rebases.add(cache)
        if bound is None or bound.name != "dyld_stub_binder":
            self.fault(f"the stub helper jumps through {binder:#x}, which is bound to "
                       f"{bound.name if bound else 'nothing'}, not dyld_stub_binder")
        if cache in self.binds or not self.synthesised(cache):
            self.fault(f"the stub helper's cache pointer {cache:#x} is not the linker's own")

    def helper_entry(self, name, pointer, helper):
        self.expected_rebases.add(pointer)
        entry = self.image.word(pointer)
        if not helper.holds(entry) or pointer not in self.rebases:
            self.fault(f"the lazy pointer of {name} does not start at a rebased stub-helper entry")
            return
        record = self.image.word(entry + 8)
        branch = self.image.word(entry + 4)
        reached = entry + 12 + signed24(branch & 0xFFFFFF) * 4
        bound = self.lazy_binds.get(pointer)
        if self.image.word(entry) != HELPER_ENTRY or reached != helper.addr:
            self.fault(f"the stub-helper entry of {name} at {entry:#x} does not reach the header")
        elif bound is None or bound.name != name or bound.record != record:
            self.fault(f"the stub-helper entry of {name} pushes lazy-bind record {record:#x}, "
                       f"which binds {bound.name if bound else 'no pointer'}")

    def export_trie(self):
        # A plain export: flags 0, neither weak nor re-exported nor thread-local.
        expected = {s.name: (0, self.map(s.value) | (1 if s.thumb else 0))
                    for s in self.obj.symbols if s.exported}
        found = self.image.exports()
        for name in sorted(set(expected) | set(found)):
            if expected.get(name) != found.get(name):
                want = "flags {:#x}, {:#x}".format(*expected[name]) if name in expected \
                    else "no export"
                got = "flags {:#x}, {:#x}".format(*found[name]) if name in found else "no export"
                self.fault(f"export {name}: the trie gives {got}, not {want}")


def main(argv):
    if len(argv) != 3:
        print("usage: relocation_audit.py OBJECT IMAGE", file=sys.stderr)
        return 2
    try:
        audit = Audit(MachO(argv[1]), MachO(argv[2]))
        audit.run()
    except MachOError as error:
        print(f"relocation audit of {argv[2]}: {error}", file=sys.stderr)
        return 1
    for fault in audit.faults:
        print(f"relocation audit of {argv[2]}: {fault}", file=sys.stderr)
    if audit.faults:
        return 1
    print(f"relocation audit of {argv[2]}: {audit.audited} relocations, no difference")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
