// The whole session record as text, one field a line, compared with a file
// kept beside the test: reading a drop file is checked against every field
// at once, so a row that fills the wrong field shows without a test that
// restates the table row by row. QUILLORY_UPDATE_GOLDEN=1 writes the file
// instead; read what it wrote before committing it.
#pragma once

#include <string>

// "Name: value" for every field of the session record, in its order.
std::string SessionDump();
// Compares SessionDump() with the file at `path`, relative to the source
// tree; a difference fails the test and shows the fields that differ.
void ExpectGoldenSession(const std::string& path);
