"""Turns a binary data block into the body of a C++ byte-array initializer.

    embed.py INPUT.bin OUTPUT.inc
    embed.py --gzip OUTPUT.gz INPUT...

The output is a comma-separated list of hex bytes, 16 a line, to be #included between the braces
of an array definition whose declared size is the block's size. With --gzip, the inputs one after
the other are written gzip-compressed instead, for a program that inflates them at start-up (the
web page); the file is the same for the same inputs (no name or time in its header).
"""
import gzip
import sys


def main():
    if sys.argv[1] == "--gzip":
        dst, srcs = sys.argv[2], sys.argv[3:]
        data = b""
        for src in srcs:
            with open(src, "rb") as f:
                data += f.read()
        with open(dst, "wb") as f:
            f.write(gzip.compress(data, compresslevel=9, mtime=0))
        return
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        data = f.read()
    lines = []
    for i in range(0, len(data), 16):
        lines.append(",".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    with open(dst, "w") as f:
        f.write("// Generated from %s; do not edit.\n" % src.replace("\\", "/").split("/")[-1])
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
