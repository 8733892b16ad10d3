#!/usr/bin/env python3
"""Writes the starting inputs of the fuzz targets into fuzz/corpus/<target>/.

The corpora kept in the repository grew from these by fuzzing and were
minimised with -merge=1 (fuzz/fuzz.sh); run this only to start afresh.
"""
import hashlib
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def put(target, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def program_layouts():
    """Every layout string the program's sources hold."""
    found = set()
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        for name in files:
            if name.endswith((".cpp", ".h")):
                text = open(os.path.join(folder, name), encoding="utf-8").read()
                for m in re.finditer(r'Layout\s+\w+\("((?:[^"\\]|\\.)*)"\)', text):
                    found.add(m.group(1).encode().decode("unicode_escape"))
                # The result records' layouts, named in records/result_records.h.
                for m in re.finditer(r'string_view\s+\w+\s*=\s*"((?:[^"\\]|\\.)*)"', text):
                    found.add(m.group(1).encode().decode("unicode_escape"))
    return sorted(found)


def layout_seeds():
    extra = ["(E11.4)", "(G10.4,G11.4)", "(3(I5,2(F8.3)),'X')", "(I5/I5:I5)", "('IT''S',A)",
             "(A,A5,2X,A30)", "(F10.3,E12.5,G11.4,I9)", "(  2 ( i4 , f5.2 ) )", "(E10.0)",
             "(2(I3),3(F4.1))", "(:'A')"]
    values = struct.pack(">i", -1234) + struct.pack(">f", 12.5) + b"\x05HELLO" + \
        struct.pack(">f", 99999.0) + struct.pack(">i", 7) + struct.pack(">f", -0.0004) + b"\x03ABC"
    record = b"    1951     12.5  -0.0004 99999.0\r\n   12345 1.5E3\n\x1a\n"
    for layout in program_layouts() + extra:
        put("layout", layout.encode() + b"\0" + bytes([0x0F]) + values + record)
        put("layout", layout.encode() + b"\0" + bytes([0x33]) + b"\x00" + struct.pack(">i", 42)
            + b"\x01" + struct.pack(">f", 1.0) + b"\x02\x04TEXT" + record)


def read_seeds():
    control = b"IVAR   1\nMONTH  3\r\nPERIOD 1951   TO   1970\nFREQ   .09091\n" \
              b"FILDAT DATA\\ST1.DAT\nFILHDR C:\\WOLB\\STATIONS.HDR\nMODEL  HARMREG\n"
    header = b"    6610     1951     1990     54.3     10.1    27.NORDHAFEN         \r\n"
    data = b"    1951" + b"".join(b"%9.1f" % (m + 0.5) for m in range(12)) + b"\r\n"
    for which in range(8):
        for paths in (0, 0x18):
            body = header if which == 6 else data if which == 7 else control
            put("read", bytes([which | paths]) + body)
            put("read", bytes([which | paths | 0x40]) + body + body)


def fixture_control():
    return (b"IVAR   1\nMONTH  3\nIFIRST 1981\nILAST  1985\nNYWOLB 2\nNFIRST 1951\nNLAST  1990\n"
            b"NSTATS 2\nPERIOD 1951   TO   1970\nPERIOD 1961   TO   1980\nI343   0\nNTREND 1\n"
            b"EXPON  1.\nEXPTRD 0.\nFACTOR 1.\nNFREQ  2\nFREQ   .09091\nFREQ   .25\nNSTA   3\n"
            b"FILDAT DATA\\ST1.DAT\nFILDAT DATA\\ST2.DAT\nFILDAT DATA\\ST3.DAT\n"
            b"FILHDR C:\\WOLB\\STATIONS.HDR\nFILTIM C:\\WOLB\\TIMES.DAT\nMODEL  HARMREG\n")


STATIONS = [(6610, 1951, 1990, b"NORDHAFEN"), (6620, 1951, 1990, b"SEEWIL"), (6630, 1951, 1975, b"BIRKENAU")]


def fixture_header():
    return b"".join(b"%8d     %4d     %4d %8.1f %8.1f%6d.%-18s\r\n" % (n, f, l, 54.3, 10.1, 27, name)
                    for n, f, l, name in STATIONS)


def fixture_data(first=1951, last=1990):
    out = b""
    for year in range(first, last + 1):
        out += b"%8d" % year
        out += b"".join(b"%9.1f" % (0.1 * ((year * 37 + m * 11) % 97) + m) for m in range(1, 13))
        out += b"\r\n"
    return out


def run_seeds():
    c = fixture_control()
    put("run_control", c)
    put("run_control", c.replace(b"IVAR   1", b"IVAR   2").replace(b"MONTH  3", b"MONTH  5"))  # exists
    put("run_control", c.replace(b"NSTATS 2\nPERIOD 1951   TO   1970\nPERIOD 1961   TO   1980\n", b"NSTATS 0\n"))
    put("run_control", c.replace(b"NTREND 1", b"NTREND 3").replace(b"EXPON  1.", b"EXPON  .5"))
    put("run_control", c.replace(b"NFREQ  2\nFREQ   .09091\nFREQ   .25\n", b"NFREQ  0\n"))
    put("run_control", c.replace(b"ILAST  1985", b"ILAST  2100"))
    put("run_control", c[:200])
    h = fixture_header()
    put("run_header", h)
    put("run_header", h.replace(b"1951     1990     54.3", b"1960     1985     54.3", 1))
    put("run_header", h[:80])
    d = fixture_data()
    put("run_data", d)
    put("run_data", fixture_data(1940, 1979))
    put("run_data", d.replace(b"\r\n", b"\n"))
    put("run_data", d[:1000] + b"\x1a\r\n" + d[1000:])


def results_seeds():
    """The output files of the program's fixtures, read whole and in chunks of 3 bytes."""
    fixtures = os.path.join(ROOT, "tests", "fixtures")
    for name in sorted(os.listdir(fixtures)):
        out = os.path.join(fixtures, name, "expected", "out")
        if not os.path.isdir(out):
            continue
        for f in sorted(os.listdir(out)):
            data = open(os.path.join(out, f), "rb").read()
            for control in (0, 3, 0x80, 0x83):
                put("results", bytes([control]) + data)


if __name__ == "__main__":
    layout_seeds()
    read_seeds()
    run_seeds()
    results_seeds()
    sys.exit(0)
