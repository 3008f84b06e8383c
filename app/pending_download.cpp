// Stands in for the picture download behind the card's D key until the
// picture transfer is built; it goes when the real one comes in.
#include "app/browse.h"
#include "door/door.h"

void DownloadPicture() {
  ClearScreen(0);
  Notice("Picture downloads are not available in this version.");
}
