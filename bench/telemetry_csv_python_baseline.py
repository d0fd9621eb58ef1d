#!/usr/bin/env python3
"""Reference point for telemetry_csv_bench: Python's csv module plus int()/float() per cell.

Reads the gps.csv and obd.csv that telemetry_csv_bench leaves in $TELEMETRY_CSV_BENCH_DIR (default
/tmp/quorvane_telemetry_csv_bench) and parses every column the way the C++ decoders do: integers with
int(), decimals with float(), the flags as text. Prints the best of three runs per file in MB/s.
"""
import csv
import os
import sys
import time

GPS_INTEGER_COLUMNS = {0, 1, 11, 12, 13, 14, 15, 16, 17, 18, 24, 25}
OBD_INTEGER_COLUMNS = {0, 1, 2, 3, 6, 9, 10, 11, 14, 18, 20}


def parse(path, integer_columns, flag_column, flag_true):
    columns = None
    with open(path, newline="") as handle:
        reader = csv.reader(handle)
        next(reader)
        for row in reader:
            if columns is None:
                columns = [[] for _ in row]
            for index, cell in enumerate(row):
                if index == flag_column:
                    columns[index].append(cell == flag_true if cell else None)
                elif not cell:
                    columns[index].append(None)
                elif index in integer_columns:
                    columns[index].append(int(cell))
                else:
                    columns[index].append(float(cell))
    return len(columns[0]) if columns else 0


def measure(path, integer_columns, flag_column, flag_true):
    best = None
    rows = 0
    for _ in range(3):
        start = time.perf_counter()
        rows = parse(path, integer_columns, flag_column, flag_true)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    size = os.path.getsize(path)
    print(f"{os.path.basename(path)}: {rows} rows, {size / 1e6:.1f} MB, best {best * 1e3:.0f} ms, "
          f"{size / best / 1e6:.1f} MB/s")


def main():
    directory = os.environ.get("TELEMETRY_CSV_BENCH_DIR", "/tmp/quorvane_telemetry_csv_bench")
    gps = os.path.join(directory, "gps.csv")
    obd = os.path.join(directory, "obd.csv")
    if not (os.path.exists(gps) and os.path.exists(obd)):
        sys.exit(f"Run telemetry_csv_bench first; it writes gps.csv and obd.csv into {directory}.")
    measure(gps, GPS_INTEGER_COLUMNS, 29, "true")
    measure(obd, OBD_INTEGER_COLUMNS, 29, "1")


if __name__ == "__main__":
    main()
