#pragma once
// The program's trace, for watching a run from outside: when the environment variable
// MIRELLON_TRACE names a file, each event is appended to it as one line (start of a copy, readings,
// evaluations, popups opened with their titles). Without the variable nothing is written.
//
// A traced run also takes one request from outside: a file named like the trace file with ".poll"
// added makes the main window start a poll at once (the file is removed), so that a watcher need
// not wait for the poll interval.

#include <string>

// True when the run is traced.
bool Tracing();
// The trace file's name; empty when the run is not traced.
std::string TraceFile();
// Appends the line to the trace file (nothing when the run is not traced).
void Trace(const std::string &line);
