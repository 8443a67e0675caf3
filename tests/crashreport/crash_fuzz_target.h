// One fuzz input through what reads the crashed process: the first byte picks
// the image-file parser or the records-and-memory path.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

// Returns the first broken invariant of what came out, or an empty text.
std::string FuzzCrashInput(const uint8_t* data, size_t size);
