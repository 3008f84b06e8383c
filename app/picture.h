// Picture transfer: the caller uploads a picture at the end of profile entry
// and downloads a member's picture from the record card, through the six
// protocol commands the sysop provides ("xup.bat", "xdown.bat" and the rest
// for X, Y and Z modem), each given the port number and the file name.
#pragma once

#include <string>

// Offers the protocols and runs the chosen download command for the picture
// named by Profile's picture field, which must be a plain file in the door
// directory.
void DownloadPicture();
// Offers the protocols and runs the chosen upload command for the new name
// in Profile's picture field; the field is "NONE" afterwards unless a file of
// that name arrived, with something in it and within the limit. A larger
// upload is stopped and removed.
void UploadPicture();

// The largest picture an upload may bring, in bytes: QUILLORY_PICTURE_LIMIT
// in kilobytes ("500", "500K") or megabytes ("8M"), 8M when it is not set or
// not such a number.
unsigned long long PictureLimitBytes();

// The picture of the profile being entered. Its name is taken when the
// caller asks to upload: the file is created, empty, under the clock's name
// (seconds, hour, minute and month, two digits each, then ".grp") or, when
// that is taken, the next free one of the same form, so that no other node
// can take it meanwhile. "" when no name could be created.
std::string ReservePictureName();
// The profile that names the picture was saved: the file stays.
void KeepPendingPicture();
// Removes the taken picture, if any, and forgets it.
void DropPendingPicture();
// Held by the entry: whatever ends it before the save (Abort, a hang-up,
// the time limit, a sysop key, a signal, a fatal report), the picture goes.
// A fatal signal removes it from its handler.
struct PendingPictureGuard {
  PendingPictureGuard() = default;
  PendingPictureGuard(const PendingPictureGuard&) = delete;
  PendingPictureGuard& operator=(const PendingPictureGuard&) = delete;
  ~PendingPictureGuard();
};
