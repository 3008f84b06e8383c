// The tests reach every format the way start-up and exit do: through its
// row of the table of formats, under its trap.
#pragma once

#include <cstdint>

#include "dropfile/dropfile.h"

template <int16_t Type>
void ReadFormat() {
  RunDropReader(*DropFormatOfType(Type));
}

template <int16_t Type>
void WriteFormat() {
  RunDropWriter(*DropFormatOfType(Type));
}
