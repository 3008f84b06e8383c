// The profile gallery: its data files and records, day numbers, program
// start and main menu, the screen helpers every screen is written with, and
// the application's error trap. Each concern has a header of its own; this
// one gathers them for the application's units.
#pragma once

#include "app/daynumber.h"
#include "app/entry.h"
#include "app/helpers.h"
#include "app/program.h"
#include "app/records.h"
