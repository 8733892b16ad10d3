#!/usr/bin/env python3
"""Writes the example network of wolb2: examples/network/.

Eight synthetic climate stations, 1901 to 2002, monthly mean temperatures
(variable code 1) with a seasonal cycle, a warming trend, decadal
oscillations shared by the region, and year-to-year noise. Built in:

  - BIRKENAU's data begin in 1921 (its first sub-period is clipped);
  - OSTWALD's file has no record for 1987 (a year absent from a file);
  - HOCHALP has invalid readings: July 1932 is 99.0 (exactly the limit of
    code 1) and July 1975 is 99.9, January 1940 is 99.9;
  - MITTELBERG's July 1990 is 999.9 (invalid);
  - KURZDORF's data cover 1931 to 1960 only: too short for the regression,
    so the run skips it with a warning.

The control file WOLB/WOLB.NL forecasts July from 1966 to 2000, three years
from every origin, with three sub-periods, three frequencies (cycles of 65,
22 and 11 years) and the five-year predictor (NTREND = 1).

Standard library only; the output is the same on every run (fixed seed).
Run from anywhere:  python3 examples/make-network.py
"""

import math
import pathlib
import random

ROOT = pathlib.Path(__file__).resolve().parent / "network"

# number, name, latitude, longitude, elevation, first year, last year,
# years absent from the file, invalid readings {(year, month): text}
STATIONS = [
    (6610, "NORDHAFEN", 54.3, 10.1, 27, 1901, 2002, (), {}),
    (6620, "SEEWIL", 47.2, 8.8, 410, 1901, 2002, (), {}),
    (6630, "BIRKENAU", 50.1, 11.4, 320, 1921, 2002, (), {}),
    (6640, "OSTWALD", 51.5, 14.2, 150, 1901, 2000, (1987,), {}),
    (6680, "KURZDORF", 52.0, 9.0, 90, 1931, 1960, (), {}),
    (6650, "HOCHALP", 46.6, 9.9, 1850, 1901, 2000, (),
     {(1932, 7): "99.0", (1975, 7): "99.9", (1940, 1): "99.9"}),
    (6660, "WESTHEIM", 49.4, 6.7, 240, 1901, 2002, (), {}),
    (6670, "MITTELBERG", 48.8, 12.9, 620, 1901, 2000, (), {(1990, 7): "999.9"}),
]

FIRST, LAST = 1901, 2002


def regional_signal(rng):
    """Anomaly of the region per year: trend, oscillations, shared noise."""
    signal = {}
    for y in range(FIRST, LAST + 1):
        t = y - FIRST
        trend = 0.006 * t + 0.02 * max(0, y - 1975)
        waves = (0.5 * math.sin(2 * math.pi * t / 65 + 0.8)
                 + 0.35 * math.sin(2 * math.pi * t / 22 + 2.0)
                 + 0.25 * math.sin(2 * math.pi * t / 11 + 1.0))
        signal[y] = trend + waves + rng.gauss(0.0, 0.6)
    return signal


def fixed(value, width, decimals):
    """A value as the fixed-column files hold it (Fw.d, point always shown)."""
    text = f"{value:.{decimals}f}"
    if decimals == 0:
        text += "."
    return text.rjust(width)


def header_record(number, name, first, last, lat, lon, elev):
    # (I8,2(5X,I4),2(1X,F8.1),F7.0,A18)
    return (f"{number:8d}" + " " * 5 + f"{first:4d}" + " " * 5 + f"{last:4d}"
            + " " + fixed(lat, 8, 1) + " " + fixed(lon, 8, 1) + fixed(elev, 7, 0)
            + name.ljust(18)[:18])


def data_records(rng, signal, lat, elev, first, last, absent, invalid):
    # (I8,12(F9.1)): the year, then January to December
    annual = 14.0 - 0.0065 * elev - 0.55 * (lat - 47.0)
    amplitude = 8.5 + 0.15 * (lat - 47.0)
    lines = []
    for y in range(first, last + 1):
        if y in absent:
            continue
        fields = []
        for m in range(1, 13):
            value = (annual + amplitude * math.cos(2 * math.pi * (m - 7) / 12)
                     + signal[y] + rng.gauss(0.0, 0.8))
            text = invalid.get((y, m), f"{value:.1f}")
            fields.append(text.rjust(9))
        lines.append(f"{y:8d}" + "".join(fields))
    return lines


def control_file(files):
    """WOLB/WOLB.NL: one value per record, the value from column 8."""
    def rec(label, value=""):
        return label.ljust(7)[:7] + value

    lines = [
        rec("IVAR", "1"), rec("MONTH", "7"), rec("IFIRST", "1966"), rec("ILAST", "2000"),
        rec("NYWOLB", "3"), rec("NFIRST", "1901"), rec("NLAST", "2002"), rec("NSTATS", "3"),
    ]
    for k1, k2 in ((1901, 1930), (1931, 1960), (1961, 1990)):
        # first year in columns 8-12, last year in columns 20-24
        lines.append(rec("PERIOD", f"{k1:<5d}" + "  TO   " + f"{k2:<5d}"))
    lines += [
        rec("I343", "0"), rec("NTREND", "1"), rec("EXPON", "0."), rec("EXPTRD", "0."),
        rec("FACTOR", "1."), rec("NFREQ", "3"),
        rec("FREQ", ".01538"), rec("FREQ", ".04545"), rec("FREQ", ".09091"),
        rec("NSTA", str(len(files))),
    ]
    lines += [rec("FILDAT", f) for f in files]
    lines += [rec("FILHDR", "C:\\WOLB\\STATIONS.HDR"), rec("FILTIM", "C:\\WOLB\\TIMES.DAT"),
              rec("MODEL", "HARMREG")]
    return [line.rstrip() for line in lines]


def write(path, lines):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("".join(line + "\n" for line in lines), encoding="ascii")


def main():
    rng = random.Random(1901)
    signal = regional_signal(rng)
    headers, files = [], []
    for i, (number, name, lat, lon, elev, first, last, absent, invalid) in enumerate(STATIONS, 1):
        dos_name = f"DATA\\S{i:02d}.DAT"
        files.append(dos_name)
        headers.append(header_record(number, name, first, last, lat, lon, elev))
        write(ROOT / "DATA" / f"S{i:02d}.DAT",
              data_records(rng, signal, lat, elev, first, last, absent, invalid))
    write(ROOT / "WOLB" / "STATIONS.HDR", headers)
    write(ROOT / "WOLB" / "WOLB.NL", control_file(files))


if __name__ == "__main__":
    main()
