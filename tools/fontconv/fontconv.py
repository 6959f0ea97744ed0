#!/usr/bin/env python3
"""Builds the VGA text-mode fonts (8x14 and 8x16, code page 437) from Debian's console fonts.

The console-setup VGA fonts carry the shapes of the VGA's own character generator, but they are
indexed by Unicode (each font has a table from glyph to the characters it stands for), and none
of them holds all 256 code-page-437 characters. For every code we take the glyph from the first
font in FONT_ORDER whose table lists the character (or an accepted stand-in, ALTERNATES); the few
glyphs that no font of a height has are drawn here (OWN_GLYPHS). The result is written as a C++
source with two arrays, one byte a scan line, bit 7 the leftmost dot.

usage: fontconv.py FONT_DIR OUTPUT.cpp
"""

import gzip
import os
import struct
import sys

# Code page 437 as the VGA shows it: the control codes 00h-1Fh and 7Fh are pictures too.
CP437 = (
    "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"
)
assert len(CP437) == 256

# Characters the fonts list under a neighbouring code point with the same picture.
ALTERNATES = {
    0x10: "▶",  # black right-pointing pointer
    0x11: "◀",
    0xE1: "β",  # the VGA's sharp s doubles as beta
    0xEE: "∈",
    0xFF: " ",
}

# The fonts that share the VGA's drawing, most complete first. Terminus fonts are a different
# design and stay out.
FONT_ORDER = ["Uni2", "Uni1", "Lat15", "Lat2", "Lat7", "Lat38", "FullGreek", "FullCyrSlav",
              "Greek", "CyrSlav", "CyrKoi", "Hebrew", "Arabic"]

# Glyphs missing from every 14-line VGA font, drawn in the same style (rows 0..13).
OWN_GLYPHS = {
    14: {
        0x9E: [  # peseta sign
            "........", "........", "####....", "##.##...", "##.##...", "####.#..", "##..###.",
            "##..#...", "##..#...", "##..#.#.", "##...#..", "........", "........", "........"],
        0xA9: [  # reversed not sign
            "........", "........", "........", "........", "........", "#######.", "##......",
            "##......", "##......", "........", "........", "........", "........", "........"],
        0xEC: [  # infinity
            "........", "........", "........", "........", ".###.##.", "##.##.##", "##.##.##",
            ".##.###.", "........", "........", "........", "........", "........", "........"],
        0xEF: [  # intersection
            "........", "........", "........", ".#####..", "##...##.", "##...##.", "##...##.",
            "##...##.", "##...##.", "##...##.", "##...##.", "........", "........", "........"],
        0xF0: [  # identical to
            "........", "........", "........", "........", "#######.", "........", "........",
            "#######.", "........", "........", "#######.", "........", "........", "........"],
    },
    16: {},
}


def load_psf(path):
    """Returns (height, glyphs, {code point: glyph index}) of a PSF1 or PSF2 font."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    table = {}
    if data[:2] == b"\x36\x04":  # PSF1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if mode & 2:
            pos = 4 + count * height
            for i in range(count):
                in_sequences = False
                while True:
                    (u,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u == 0xFFFE:
                        in_sequences = True  # combining sequences follow; not single glyphs
                    elif not in_sequences:
                        table.setdefault(u, i)
        return height, glyphs, table
    magic, _version, header, flags, count, size, height, width = struct.unpack_from("<8I", data)
    if magic != 0x864AB572 or width != 8:
        raise ValueError(f"{path}: not an 8-dot-wide PSF font")
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    if flags & 1:
        entries = data[header + count * size:].split(b"\xff")
        for i, entry in enumerate(entries[:count]):
            for ch in entry.split(b"\xfe")[0].decode("utf-8"):
                table.setdefault(ord(ch), i)
    return height, glyphs, table


def build(font_dir, height):
    fonts = []
    for name in FONT_ORDER:
        path = os.path.join(font_dir, f"{name}-VGA{height}.psf.gz")
        if os.path.exists(path):
            h, glyphs, table = load_psf(path)
            if h != height:
                raise ValueError(f"{path}: {h} lines, expected {height}")
            fonts.append((glyphs, table))
    if not fonts:
        raise SystemExit(f"fontconv: no {height}-line VGA console fonts in {font_dir}")
    result, missing = [], []
    for code in range(256):
        if code == 0x00 or code == 0x20:
            result.append(bytes(height))
            continue
        if code in OWN_GLYPHS[height]:
            rows = OWN_GLYPHS[height][code]
            assert len(rows) == height and all(len(r) == 8 for r in rows)
            result.append(bytes(int(r.replace(".", "0").replace("#", "1"), 2) for r in rows))
            continue
        wanted = [CP437[code]] + ([ALTERNATES[code]] if code in ALTERNATES else [])
        glyph = None
        for glyphs, table in fonts:
            for ch in wanted:
                # Some fonts list a character but hold an empty cell for it (the 14-line Uni2
                # pilcrow); a visible character takes the next font's drawing then.
                if ord(ch) in table and (any(glyphs[table[ord(ch)]]) or ch == " "):
                    glyph = glyphs[table[ord(ch)]]
                    break
            if glyph is not None:
                break
        if glyph is None:
            missing.append(f"{code:02X}h {CP437[code]}")
            glyph = bytes(height)
        result.append(glyph)
    if missing:
        raise SystemExit(f"fontconv: no {height}-line glyph for " + ", ".join(missing))
    return result


def emit(name, height, glyphs):
    lines = [f"const uint8_t {name}[256][{height}] = {{"]
    for code, g in enumerate(glyphs):
        body = ", ".join(f"0x{b:02X}" for b in g)
        lines.append(f"    {{{body}}},  // {code:02X}h")
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    font_dir, out = sys.argv[1], sys.argv[2]
    text = [
        "// Generated by tools/fontconv/fontconv.py from Debian's console fonts. Do not edit.",
        "#include \"pc/vga_text.h\"",
        "",
        "namespace pc {",
        "",
        emit("kFont8x14", 14, build(font_dir, 14)),
        "",
        emit("kFont8x16", 16, build(font_dir, 16)),
        "",
        "}  // namespace pc",
        "",
    ]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(text))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
