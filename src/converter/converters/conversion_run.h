// Runs of the migration tool. One action (convert, convertall) is one run.
// Several conversions of one run can feed the same store; a store they share
// is reset once per run, by whichever of them writes first, and the others
// add to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The current run; a process starts in run 1.
uint64_t CurrentConversionRun();

// Starts a new run and answers its number. Called before a run starts its
// conversions, never while conversions of the current run still write.
uint64_t BeginConversionRun();

// The conversions of the current run that write into the history stores,
// counted before any of them starts. Their writes into each store stay in
// one transaction until the last of them has ended, so that a store several
// of them feed holds all of the run's visits or, when the process ends
// first, what it held before.
void ExpectHistoryConversions(int count);

// One of those conversions has ended: it wrote, found nothing, failed or
// never started. The last one commits what they wrote.
void HistoryConversionEnded();

// Set on a worker thread while it runs a conversion that follows another of
// the same type for the same user in the same worker (a second legacy folder
// of one user): the conversion adds to the store the one before it wrote
// instead of replacing it.
void SetFollowsConversionOfSameStore(bool follows);
bool FollowsConversionOfSameStore();

// Files a conversion builds beside a store before they replace it. A run cut
// short by its time bound closes the list: no conversion starts a staging
// file after that, those building one give it up at their next step, and
// what is still listed when the grace time ends is removed before the
// process ends (the next run would remove it too).
// False once the list is closed: the conversion must not build.
bool RegisterStagingFile(const std::u16string& path);
void UnregisterStagingFile(const std::u16string& path);
// True once the run's time is up: a conversion holding a staging file stops
// building, never puts it in place, removes it and unregisters it.
bool StagingClosed();
// Closes the list, waits up to `grace` for the conversions still building to
// give their staging files up, then removes every file still listed with the
// files SQLite keeps beside it; the number of files removed that way.
size_t RemoveStagingFiles(std::chrono::milliseconds grace);
// Opens the list again for a new run in the same process.
void ReopenStagingList();
// Removes a staging store with the files SQLite keeps beside it and the
// copies the store keeps of itself (its backup, a copy that did not load).
void DeleteStoreFiles(const std::u16string& path);
