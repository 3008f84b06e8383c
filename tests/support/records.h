// The application's data-file records built byte by byte, apart from the
// door's own encoders, so that a test of either layer (and a benchmark)
// writes its files with them and compares what the door wrote against them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// text cut or blank-padded to width.
std::string Padded(std::string_view text, size_t width);
// A profile, 766 bytes: alias and user name blank-padded, every other byte a
// pattern drawn from seed, so that each record is recognisable.
std::string ProfileBytes(std::string_view alias, std::string_view userName, int seed);
// A last visit, 48 bytes: the name blank-padded to 40 and the day number as
// a little-endian double.
std::string LastSeenBytes(std::string_view name, double dayNumber);
