// Stations computed in parallel, committed in station order.
//
// A run with several threads writes exactly what the run with one writes:
// every byte of the output file, the console and the error stream, the exit
// status, and, when the run ends early, the very point where it ends. The
// stations are independent except for what the run shares between them;
// each shared thing and how the parallel run handles it:
//
// 1. The work area WORK (RunAreas::WORK): never cleared. The only element a
//    station reads before writing it is WORK(1,IYF), shown in the
//    "CALL STATS FROM REGRES" line of its first present origin. It holds the
//    last value written there: by the station's own whole-series or
//    sub-period statistics when a span has more present values than the
//    element's place (the sorted values start at WORK(1)), otherwise the
//    statistics mean of the last origin of the latest station that had one,
//    and 0.0 before any. Every other element a station reads, it has
//    written itself first (the coefficients at each origin, the
//    forecast-year predictor rows before the first origin, the statistics
//    results before the REGRE record). The engine grows the area (with
//    zeros) for geometries whose statistics area lies beyond it.
// 2. X and SD (RunAreas::X, ::SD): the engine assigns both whole at entry,
//    so nothing passes through them.
//    Handled, 1 and 2 alike, without relying on what the engine reads: a
//    station computed ahead works on private copies of the three areas
//    whose every element holds a marker that names it (a signalling
//    not-a-number). A write whose values include a marker is not formatted
//    ahead: it is written at commit time, with the true value of that
//    element, through the record layer, as the serial run writes it. What
//    the station leaves in an area (every element that no longer holds its
//    own marker, or the whole area when it was replaced) is applied to the
//    true area after its records. A marker found anywhere else (stored in
//    another element, or turned by arithmetic into another not-a-number),
//    and an area grown in part, make the committer run the station again,
//    serially, on the true areas.
// 3. DAT, OBSD and MASK: new for every station.
// 4. The station header file: read one record per station, with no
//    end-of-file path, so a short file or a bad field ends the run at the
//    first station without a good record. Handled: the records are read
//    ahead on a second descriptor (regular files only) to start stations
//    early; the committer still reads each record on the run's own channel
//    at the station's turn and compares the values, and runs the station
//    serially if they differ or the read ahead failed.
// 5. The station data channel: opened afresh for every station, so only
//    the file's content passes. A station computed ahead reads its own
//    descriptor; the committer checks that the file it read is still the
//    one the name finds, unchanged (device, inode, size, time). A file that
//    is not a regular file (a FIFO, a device) or is the output file itself
//    is never read ahead: that station runs serially.
// 6. The output file: records in station order through one buffer, whose
//    flush points follow each write's reserved columns; a full disk names
//    the records in the file ("records 1 to K"), the record being written,
//    its layout and routines. Handled: a station ahead writes into a
//    journal that keeps each record with the columns its write reserved,
//    the write's layout and the routine chain; the committer writes the
//    journal through the run's own channel with the same reservations, so
//    the buffer goes out at the same records and a failure is the serial
//    run's failure, at the same record.
// 7. The console and the error stream: console records in order (the
//    pending line, the record count of a console failure, standard
//    output's own buffer), and the diagnostics of the mathematical
//    functions between them, each after a flush of the console. Handled:
//    the journal keeps console records and diagnostics in the order they
//    were made; the committer writes them in that order through the run's
//    console and error stream.
// 8. Stops and fatal errors: the first station that stops or fails ends
//    the run; no station after it is begun (its files are not opened).
//    Handled: a station ahead that stops, fails or meets anything outside
//    the journal's reach is run again serially at its turn, on the run's
//    own record layer, so the error line, the diagnostic and the status
//    are the serial run's own; the work ahead of it is discarded.
// 9. The run's end: after the last station, the stop with "DONE" closes the
//    output file; a failure there is fatal. Unchanged: the committer ends
//    the run as the serial run does.
//
// Everything else a station uses is read-only for the whole run: the run
// parameters, the date stamp, the output file name, the layouts and the
// tables of the record layer and of the engine.
//
// The committer (the run's own thread) is the one place where records
// reach the run's files: a stop at the next record boundary (on a signal)
// belongs there, between two records it writes.
#pragma once
