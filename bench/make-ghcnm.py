#!/usr/bin/env python3
"""Writes a GHCN-Monthly v4 inventory and data file of made-up stations, for
timing wolb2-import on an input of the real archive's size (27,000 stations,
150 years by default). Fixed seed; nothing here is committed as data.

    bench/make-ghcnm.py DIR [STATIONS] [YEARS]
"""
import math
import os
import random
import sys


def main():
    out = sys.argv[1]
    stations = int(sys.argv[2]) if len(sys.argv) > 2 else 27000
    years = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    last = 2020
    first = last - years + 1
    rng = random.Random(1203)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "ghcnm.inv"), "w") as inv, \
         open(os.path.join(out, "ghcnm.dat"), "w") as dat:
        for k in range(stations):
            sid = "ZZ%09d" % (k + 1)
            lat = rng.uniform(-60, 75)
            lon = rng.uniform(-180, 180)
            inv.write("%-11s %8.4f %9.4f %6.1f %-30s\n"
                      % (sid, lat, lon, rng.uniform(0, 2500), "STATION %d" % (k + 1)))
            mean = 25 - abs(lat) * 0.4
            amplitude = abs(lat) * 0.25
            # Most stations run to the end; some start late or stop early.
            start = first + (rng.randrange(0, 80) if rng.random() < 0.5 else 0)
            stop = last - (rng.randrange(0, 60) if rng.random() < 0.2 else 0)
            lines = []
            for year in range(start, stop + 1):
                fields = []
                for m in range(12):
                    v = mean - amplitude * math.cos(2 * math.pi * (m + 0.5) / 12) + rng.gauss(0, 1.2)
                    h = int(round(v * 100))
                    r = rng.random()
                    if r < 0.02:
                        fields.append("-9999   ")
                    elif r < 0.025:
                        fields.append("%5d O " % h)
                    else:
                        fields.append("%5d  G" % h)
                lines.append("%s%4dTAVG%s\n" % (sid, year, "".join(fields)))
            dat.writelines(lines)


if __name__ == "__main__":
    main()
