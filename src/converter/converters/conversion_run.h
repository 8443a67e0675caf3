// Runs of the migration tool. One action (convert, convertall) is one run.
// Several conversions of one run can feed the same store; a store they share
// is reset once per run, by whichever of them writes first, and the others
// add to it.
#pragma once

#include <cstdint>

// The current run; a process starts in run 1.
uint64_t CurrentConversionRun();

// Starts a new run and answers its number. Called before a run starts its
// conversions, never while conversions of the current run still write.
uint64_t BeginConversionRun();
