// Picture upload until the transfer through the sysop's protocol commands is
// part of the door: a Yes at the entry's picture question behaves as a
// transfer that brought no file, so the profile keeps no picture.
#include "app/app.h"
#include "app/entry.h"

void UploadPicture() { Profile.PictureFile = "NONE"; }
