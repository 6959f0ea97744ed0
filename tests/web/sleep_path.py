#!/usr/bin/env python3
"""Which functions of the page's module can be on the stack when the run sleeps.

The page's run sleeps through Asyncify, and only the functions named in the build's list
(host/web/asyncify_only.txt) are instrumented to unwind and rewind. A function missing from
the list that is on the stack at a sleep breaks the run when it resumes. This reads the built
module's call graph, the direct calls and the indirect ones (an indirect call of one signature
may reach any function of that signature in the table), and finds every function from which a
sleeping import can be reached; each must match a pattern of the list.

usage: sleep_path.py --wasm vortane.wasm --symbols vortane.js.symbols --list asyncify_only.txt
       [--write]: rewrites the list from the module, after a change that moved the path
"""

import argparse
import re
import sys

# The imports that sleep: emscripten's own, handing control back to the browser.
SLEEPS = ("emscripten_sleep",)
# Lines of the list that --write keeps as they are: functions emscripten makes at link time, on
# the path to a sleep but out of the call graph's sight.
HAND_KEPT = ("legalfunc$",)


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def uleb(self):
        result = shift = 0
        while True:
            b = self.byte()
            result |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return result

    def sleb(self):
        result = shift = 0
        while True:
            b = self.byte()
            result |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                if b & 0x40:
                    result -= 1 << shift
                return result

    def skip(self, n):
        self.pos += n

    def name(self):
        n = self.uleb()
        s = self.data[self.pos:self.pos + n].decode("utf-8", "replace")
        self.pos += n
        return s


def skip_instruction_immediates(r, op):
    """Moves past the immediates of opcode op (the MVP's, bulk memory's and sign extension's)."""
    if op in (0x02, 0x03, 0x04):  # block, loop, if: a block type
        b = r.data[r.pos]
        if b == 0x40 or b >= 0x6F:  # empty or a value type, one byte
            r.skip(1)
        else:
            r.sleb()
    elif op in (0x0C, 0x0D):  # br, br_if
        r.uleb()
    elif op == 0x0E:  # br_table
        for _ in range(r.uleb() + 1):
            r.uleb()
    elif op in (0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26):  # locals, globals, tables
        r.uleb()
    elif 0x28 <= op <= 0x3E:  # loads and stores: align, offset
        r.uleb()
        r.uleb()
    elif op in (0x3F, 0x40):  # memory.size, memory.grow
        r.skip(1)
    elif op == 0x41:
        r.sleb()
    elif op == 0x42:
        r.sleb()
    elif op == 0x43:
        r.skip(4)
    elif op == 0x44:
        r.skip(8)
    elif op == 0x1C:  # select with types
        for _ in range(r.uleb()):
            r.skip(1)
    elif op == 0xFC:
        sub = r.uleb()
        if sub <= 7:  # saturating truncations
            pass
        elif sub == 8:  # memory.init
            r.uleb()
            r.skip(1)
        elif sub == 9:  # data.drop
            r.uleb()
        elif sub == 10:  # memory.copy
            r.skip(2)
        elif sub == 11:  # memory.fill
            r.skip(1)
        else:
            raise ValueError("unknown 0xFC instruction %d" % sub)
    elif op == 0xFD:
        raise ValueError("SIMD instructions are not read here")


def call_graph(wasm):
    """(names, callees, imports, func_types, by_type): callees[f] is the set of functions f may
    call, by_type the table's functions by signature."""
    data = open(wasm, "rb").read()
    if data[:4] != b"\0asm":
        raise ValueError(wasm + " is not a wasm module")
    r = Reader(data, 8)
    types, func_types, imports, table, bodies = [], [], [], set(), []
    names = {}
    while r.pos < len(data):
        section = r.byte()
        size = r.uleb()
        end = r.pos + size
        if section == 1:
            for _ in range(r.uleb()):
                assert r.byte() == 0x60
                params = bytes(r.byte() for _ in range(r.uleb()))
                results = bytes(r.byte() for _ in range(r.uleb()))
                types.append((params, results))
        elif section == 2:
            for _ in range(r.uleb()):
                module, field = r.name(), r.name()
                kind = r.byte()
                if kind == 0:
                    func_types.append(types[r.uleb()])
                    imports.append(field)
                elif kind == 1:
                    r.skip(1)
                    flags = r.uleb()
                    r.uleb()
                    if flags & 1:
                        r.uleb()
                elif kind == 2:
                    flags = r.uleb()
                    r.uleb()
                    if flags & 1:
                        r.uleb()
                elif kind == 3:
                    r.skip(2)
        elif section == 3:
            for _ in range(r.uleb()):
                func_types.append(types[r.uleb()])
        elif section == 9:
            for _ in range(r.uleb()):
                flags = r.uleb()
                if flags not in (0, 2):
                    raise ValueError("element segment kind %d is not read here" % flags)
                if flags == 2:
                    r.uleb()
                while r.byte() != 0x0B:  # the offset expression
                    pass
                if flags == 2:
                    r.skip(1)
                for _ in range(r.uleb()):
                    table.add(r.uleb())
        elif section == 10:
            for _ in range(r.uleb()):
                body_size = r.uleb()
                bodies.append((r.pos, r.pos + body_size))
                r.skip(body_size)
        elif section == 0:
            name = r.name()
            if name == "name":
                while r.pos < end:
                    kind = r.byte()
                    sub_end = r.uleb() + r.pos
                    if kind == 1:
                        for _ in range(r.uleb()):
                            index = r.uleb()
                            names[index] = r.name()
                    r.pos = sub_end
        r.pos = end
    by_type = {}
    for f in table:
        by_type.setdefault(func_types[f], set()).add(f)
    callees = {}
    for k, (start, end) in enumerate(bodies):
        f = len(imports) + k
        r = Reader(data, start)
        for _ in range(r.uleb()):  # locals
            r.uleb()
            r.skip(1)
        calls = set()
        while r.pos < end:
            op = r.byte()
            if op == 0x10:
                calls.add(r.uleb())
            elif op == 0x11:
                calls |= by_type.get(types[r.uleb()], set())
                r.uleb()
            else:
                skip_instruction_immediates(r, op)
        callees[f] = calls
    return names, callees, imports, func_types, by_type


def read_symbols(path):
    """The symbol map's names, with the escapes of characters a wasm name may not hold (\\20 for
    a space) undone."""
    names = {}
    with open(path) as f:
        for line in f:
            index, _, name = line.rstrip("\n").partition(":")
            if index.isdigit():
                names[int(index)] = re.sub(r"\\([0-9a-f]{2})",
                                           lambda m: chr(int(m.group(1), 16)), name)
    return names


def read_list(path):
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


# The list's names as the build hands them to Asyncify: emscripten reads a '.' in a name as a
# space, so a name that has one (a compiler's copy, "name.1") is written with a '*' there, the
# one wildcard Asyncify knows.
def list_entry(name):
    return name.replace(".", "*")


def matches(pattern, name):
    return re.fullmatch(".*".join(re.escape(part) for part in pattern.split("*")), name) is not None


def sleeping_functions(wasm, symbols=None):
    """The names of the module's functions from which a sleeping import can be reached."""
    names, callees, imports, func_types, by_type = call_graph(wasm)
    if symbols:
        names.update(read_symbols(symbols))
    # Exceptions are caught through the invoke_* imports: JavaScript calls the table function
    # passed first, with the rest of the arguments, inside its try.
    for f, field in enumerate(imports):
        if names.get(f, field).startswith("invoke_"):
            params, results = func_types[f]
            callees[f] = by_type.get((params[1:], results), set())
    sleeps = {f for f in range(len(imports)) if names.get(f, imports[f]) in SLEEPS}
    if not sleeps:
        raise ValueError("no sleeping import in " + wasm)
    callers = {}
    for f, calls in callees.items():
        for g in calls:
            callers.setdefault(g, set()).add(f)
    reached, todo = set(), list(sleeps)
    while todo:
        g = todo.pop()
        for f in callers.get(g, ()):
            if f not in reached:
                reached.add(f)
                todo.append(f)
    # Imports are JavaScript's: Asyncify lets the unwind through the ones it is told of.
    return sorted(names.get(f, "function %d" % f) for f in reached if f >= len(imports))


def unlisted(functions, patterns):
    names = set(p for p in patterns if "*" not in p)
    wild = [p for p in patterns if "*" in p]
    return [f for f in functions if f not in names and not any(matches(p, f) for p in wild)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wasm", required=True)
    parser.add_argument("--symbols")
    parser.add_argument("--list", required=True)
    parser.add_argument("--print", action="store_true", help="every function on the path")
    parser.add_argument("--write", action="store_true",
                        help="rewrite the list: its header, then every function on the path")
    args = parser.parse_args()
    functions = sleeping_functions(args.wasm, args.symbols)
    if args.print:
        print("\n".join(functions))
    if args.write:
        with open(args.list) as f:
            lines = f.readlines()
        header = [line for line in lines if line.startswith("#")]
        # Entries the call graph cannot see (the legalised invoke wrappers) are kept by hand.
        by_hand = [line for line in lines if line.startswith(HAND_KEPT)]
        with open(args.list, "w") as f:
            f.writelines(header)
            f.writelines(by_hand)
            f.writelines(sorted(set(list_entry(name) + "\n" for name in functions)))
    missing = unlisted(functions, read_list(args.list))
    for f in missing:
        print("on the path to a sleep but not in %s: %s" % (args.list, f))
    print("%d functions on the path to a sleep, %d of them not listed" %
          (len(functions), len(missing)))
    if missing:
        print("after a change that moved the path: rerun this with --write, rebuild the page, and "
              "check again (the instrumented build may inline differently)")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
