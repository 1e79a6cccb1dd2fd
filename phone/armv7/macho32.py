"""Reads a 32-bit ARM Mach-O file (an object or a linked image) as far as the relocation audit
needs: sections, relocations, symbols, the indirect symbol table and dyld's rebase, bind, lazy
bind and export information. Any structure that does not read raises MachOError."""

import struct
from collections import namedtuple
from dataclasses import dataclass

MH_MAGIC = 0xFEEDFACE
CPU_TYPE_ARM = 12
LC_SEGMENT = 0x1
LC_SYMTAB = 0x2
LC_DYSYMTAB = 0xB
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x80000022
N_STAB = 0xE0
N_TYPE = 0x0E
N_SECT = 0xE
N_PEXT = 0x10
N_EXT = 0x01
N_ARM_THUMB_DEF = 0x0008
S_ZEROFILL = 0x1
S_GB_ZEROFILL = 0xC
SECTION_TYPE = 0xFF


class MachOError(Exception):
    pass


# One bound pointer: its symbol, library ordinal and addend, the start of its record (what a
# stub-helper entry pushes) and the place of the opcode that binds it, both within the table.
Bind = namedtuple("Bind", "name ordinal addend record opcode")


@dataclass
class Section:
    index: int  # 1-based, as n_sect and r_symbolnum count
    segname: str
    sectname: str
    addr: int
    size: int
    offset: int
    reloff: int
    nreloc: int
    flags: int
    reserved1: int
    reserved2: int

    @property
    def name(self):
        return f"{self.segname},{self.sectname}"

    @property
    def zerofill(self):
        return (self.flags & SECTION_TYPE) in (S_ZEROFILL, S_GB_ZEROFILL)

    def holds(self, address, end_inclusive=False):
        end = self.addr + self.size
        return self.addr <= address < end or (end_inclusive and address == end)


@dataclass
class Symbol:
    name: str
    type: int
    sect: int
    desc: int
    value: int

    @property
    def defined(self):
        return (self.type & N_TYPE) == N_SECT

    @property
    def thumb(self):
        return bool(self.desc & N_ARM_THUMB_DEF)

    @property
    def exported(self):
        return self.defined and bool(self.type & N_EXT) and not self.type & N_PEXT


@dataclass
class Relocation:
    """One relocation entry; a scattered one carries the target's address in `value`."""
    address: int
    type: int
    length: int
    pcrel: bool
    scattered: bool
    extern: bool = False
    symbolnum: int = 0
    value: int = 0


def _leb(data, pos, signed):
    result = shift = 0
    while True:
        if pos >= len(data):
            raise MachOError("a LEB128 number runs past its table")
        byte = data[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            if signed and byte & 0x40:
                result -= 1 << shift
            return result, pos


def _uleb(data, pos):
    return _leb(data, pos, False)


def _sleb(data, pos):
    return _leb(data, pos, True)


def _cstring(data, pos):
    end = data.find(b"\0", pos)
    if end < 0:
        raise MachOError("a name runs past its table")
    return data[pos:end].decode("latin-1"), end + 1


class MachO:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.path = path
        if len(self.data) < 28:
            raise MachOError(f"{path}: too short for a Mach header")
        magic, cputype, _, self.filetype, ncmds, sizeofcmds, _ = struct.unpack_from("<7I",
                                                                                     self.data)
        if magic != MH_MAGIC or cputype != CPU_TYPE_ARM:
            raise MachOError(f"{path}: not a 32-bit ARM Mach-O file")
        self.sections = []
        self.segments = []  # (name, vmaddr, vmsize, fileoff, filesize)
        self.symbols = []
        self.indirect = []
        self.dyld_info = None
        pos = 28
        for _ in range(ncmds):
            cmd, cmdsize = self._unpack("<2I", pos)
            if cmdsize < 8 or pos + cmdsize > 28 + sizeofcmds:
                raise MachOError(f"{path}: a load command runs past the commands")
            self._read_command(cmd, pos)
            pos += cmdsize

    def _unpack(self, fmt, pos):
        if pos < 0 or pos + struct.calcsize(fmt) > len(self.data):
            raise MachOError(f"{self.path}: a structure at {pos:#x} runs past the file")
        return struct.unpack_from(fmt, self.data, pos)

    def _read_command(self, cmd, pos):
        if cmd == LC_SEGMENT:
            segname = self._unpack("16s", pos + 8)[0].rstrip(b"\0").decode()
            vmaddr, vmsize, fileoff, filesize, _, _, nsects, _ = self._unpack("<8I", pos + 24)
            self.segments.append((segname, vmaddr, vmsize, fileoff, filesize))
            for i in range(nsects):
                at = pos + 56 + 68 * i
                sect, seg = (s.rstrip(b"\0").decode() for s in self._unpack("16s16s", at))
                fields = self._unpack("<9I", at + 32)
                addr, size, offset, _, reloff, nreloc, flags, r1, r2 = fields
                self.sections.append(Section(len(self.sections) + 1, seg, sect, addr, size,
                                             offset, reloff, nreloc, flags, r1, r2))
        elif cmd == LC_SYMTAB:
            symoff, nsyms, stroff, strsize = self._unpack("<4I", pos + 8)
            strings = self.data[stroff:stroff + strsize]
            for i in range(nsyms):
                strx, n_type, n_sect, n_desc, n_value = self._unpack("<IBBhI", symoff + 12 * i)
                if n_type & N_STAB:
                    self.symbols.append(Symbol("", n_type, n_sect, n_desc, n_value))
                    continue
                name = _cstring(strings, strx)[0] if strx < len(strings) else ""
                self.symbols.append(Symbol(name, n_type, n_sect, n_desc & 0xFFFF, n_value))
        elif cmd == LC_DYSYMTAB:
            indirectsymoff, nindirectsyms = self._unpack("<2I", pos + 56)
            self.indirect = list(self._unpack(f"<{nindirectsyms}I", indirectsymoff))
        elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
            self.dyld_info = self._unpack("<10I", pos + 8)

    def section(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        return None

    def relocations(self, section):
        """The section's relocations in their order, as Relocation objects."""
        result = []
        for i in range(section.nreloc):
            w0, w1 = self._unpack("<2I", section.reloff + 8 * i)
            if w0 & 0x80000000:
                result.append(Relocation(w0 & 0xFFFFFF, (w0 >> 24) & 0xF, (w0 >> 28) & 3,
                                         bool((w0 >> 30) & 1), True, value=w1))
            else:
                result.append(Relocation(w0, (w1 >> 28) & 0xF, (w1 >> 25) & 3,
                                         bool((w1 >> 24) & 1), False, bool((w1 >> 27) & 1),
                                         w1 & 0xFFFFFF))
        return result

    def file_offset(self, address, size=4):
        for _, vmaddr, _, fileoff, filesize in self.segments:
            if vmaddr <= address and address + size <= vmaddr + filesize:
                return fileoff + address - vmaddr
        raise MachOError(f"{self.path}: address {address:#x} is not in the file")

    def word(self, address):
        return self._unpack("<I", self.file_offset(address))[0]

    def bytes_at(self, address, size):
        at = self.file_offset(address, size)
        return self.data[at:at + size]

    def _table(self, index):
        offset, size = self.dyld_info[index], self.dyld_info[index + 1]
        return self.data[offset:offset + size]

    def _segment_address(self, index, offset):
        if index >= len(self.segments):
            raise MachOError(f"{self.path}: dyld information names segment {index}")
        return self.segments[index][1] + offset

    def rebases(self):
        """The set of addresses that dyld slides."""
        data, pos, addresses = self._table(0), 0, set()
        segment = offset = 0
        while pos < len(data):
            byte = data[pos]
            pos += 1
            opcode, immediate = byte & 0xF0, byte & 0x0F
            if opcode == 0x00:  # DONE
                break
            if opcode == 0x10:  # SET_TYPE_IMM
                continue
            if opcode == 0x20:  # SET_SEGMENT_AND_OFFSET_ULEB
                segment = immediate
                offset, pos = _uleb(data, pos)
            elif opcode == 0x30:  # ADD_ADDR_ULEB
                value, pos = _uleb(data, pos)
                offset += value
            elif opcode == 0x40:  # ADD_ADDR_IMM_SCALED
                offset += immediate * 4
            elif opcode in (0x50, 0x60, 0x70, 0x80):
                count, skip = immediate, 0
                if opcode == 0x60:
                    count, pos = _uleb(data, pos)
                elif opcode == 0x70:
                    count = 1
                    skip, pos = _uleb(data, pos)
                elif opcode == 0x80:
                    count, pos = _uleb(data, pos)
                    skip, pos = _uleb(data, pos)
                for _ in range(count):
                    addresses.add(self._segment_address(segment, offset))
                    offset += 4 + skip
            else:
                raise MachOError(f"{self.path}: unknown rebase opcode {byte:#x}")
        return addresses

    def binds(self, lazy=False):
        """Each bound address with its Bind."""
        data = self._table(6 if lazy else 2)
        pos, result = 0, {}
        segment = offset = ordinal = addend = 0
        name, record = "", 0
        while pos < len(data):
            byte = data[pos]
            pos += 1
            opcode, immediate = byte & 0xF0, byte & 0x0F
            if opcode == 0x00:  # DONE: in the lazy table it ends one record
                if lazy:
                    record = pos
                    continue
                break
            if opcode == 0x10:
                ordinal = immediate
            elif opcode == 0x20:
                ordinal, pos = _uleb(data, pos)
            elif opcode == 0x30:
                ordinal = -immediate if immediate else 0
            elif opcode == 0x40:
                name, pos = _cstring(data, pos)
            elif opcode == 0x50:
                continue
            elif opcode == 0x60:
                addend, pos = _sleb(data, pos)
            elif opcode == 0x70:
                segment = immediate
                offset, pos = _uleb(data, pos)
            elif opcode == 0x80:
                value, pos = _uleb(data, pos)
                offset = (offset + value) & 0xFFFFFFFF
            elif opcode in (0x90, 0xA0, 0xB0):
                result[self._segment_address(segment, offset)] = Bind(name, ordinal, addend,
                                                                      record, pos - 1)
                offset += 4
                if opcode == 0xA0:
                    value, pos = _uleb(data, pos)
                    offset = (offset + value) & 0xFFFFFFFF
                elif opcode == 0xB0:
                    offset += immediate * 4
            elif opcode == 0xC0:
                count, pos = _uleb(data, pos)
                skip, pos = _uleb(data, pos)
                for _ in range(count):
                    result[self._segment_address(segment, offset)] = Bind(name, ordinal, addend,
                                                                          record, pos - 1)
                    offset += 4 + skip
            else:
                raise MachOError(f"{self.path}: unknown bind opcode {byte:#x}")
        return result

    def exports(self):
        """Each exported name with its flags and its address as the trie gives them (the Thumb
        bit included)."""
        data, result = self._table(8), {}
        if not data:
            return result
        pending, visited = [(0, "")], set()
        while pending:
            node, prefix = pending.pop()
            if node in visited or node >= len(data):
                raise MachOError(f"{self.path}: the export trie loops or runs past its table")
            visited.add(node)
            size, pos = _uleb(data, node)
            if size:
                flags, at = _uleb(data, pos)
                address, _ = _uleb(data, at)
                result[prefix] = (flags, address)
            pos += size
            count = data[pos]
            pos += 1
            for _ in range(count):
                edge, pos = _cstring(data, pos)
                child, pos = _uleb(data, pos)
                pending.append((child, prefix + edge))
        return result
