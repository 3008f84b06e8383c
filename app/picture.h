// Picture transfer: the caller uploads a picture at the end of profile entry
// and downloads a member's picture from the record card, through the six
// protocol commands the sysop provides ("xup.bat", "xdown.bat" and the rest
// for X, Y and Z modem), each given the port number and the file name.
#pragma once

// Offers the protocols and runs the chosen download command for the picture
// named by Profile's picture field, which must be a plain file in the door
// directory.
void DownloadPicture();
// Offers the protocols and runs the chosen upload command for the new name
// in Profile's picture field; the field is "NONE" afterwards unless a file of
// that name arrived.
void UploadPicture();
