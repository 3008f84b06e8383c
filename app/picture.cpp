// Picture transfer. The door moves no file itself: it offers X, Y and Z
// modem and runs the sysop's command for the protocol and direction with two
// arguments, the port number and the file name, on the caller's line.
#include "app/picture.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"

namespace {

void Say(const char* text, int colour) {
  MessageText = text;
  MessageColour = static_cast<int16_t>(colour);
  MessageBack = 0;
  ShowMessage();
}

// The protocol menu and the caller's choice, upper-cased: one character
// and Enter, three minutes to answer.
std::string ChooseProtocol() {
  Say(" File Transfer Protocol :", 15);
  NewLines(1);
  Say(" [^X^]modem", 3);
  Say(" [^Y^]modem", 3);
  Say(" [^Z^]modem", 3);
  Say(" [^A^]bort", 3);
  DoorInput(1, 180, 12, 0, 0, "", 8, 7, 0, 0, 1);
  return UpperCase(Session.InputText);
}

// The command for a choice, or nullptr for one that is not offered.
const char* CommandFor(const std::string& choice, bool upload) {
  if (choice == "X") return upload ? "xup.bat" : "xdown.bat";
  if (choice == "Y") return upload ? "yup.bat" : "ydown.bat";
  if (choice == "Z") return upload ? "zup.bat" : "zdown.bat";
  return nullptr;
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A name the commands may be given: a file of the door directory, never a
// path, "." or "..", and nothing a protocol program would take for one of
// its options.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name[0] == '-') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

// The port goes as its digits ("2"): what a DOS command line split at its
// blanks gave the batch file, and what a script that quotes "$1" expects.
void RunTransfer(const char* command, const std::string& name) {
  RunOnCallerLine(command, {TrimmedNumber(Session.ComPort), name});
}

}  // namespace

void DownloadPicture() {
  // Only a plain file of the door directory is sent. A picture field that
  // names a path, a link, a device or a file that is gone is no picture:
  // the caller is told so, as for "NONE", and is offered no protocol.
  const std::string name = TrimRight(Profile.PictureFile);
  struct stat st {};
  if (!PlainName(name) || lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ClearScreen(0);
    Notice("No Photo Attached.");
    return;
  }
  Say("Download File Attach:", 14);
  NewLines(2);
  const std::string choice = ChooseProtocol();
  if (choice == "A") return;
  if (const char* command = CommandFor(choice, false)) RunTransfer(command, name);
  ClearScreen(0);
}

void UploadPicture() {
  ClearScreen(0);
  NewLines(2);
  const std::string choice = ChooseProtocol();
  if (choice == "A") {
    Profile.PictureFile = "NONE";
    return;
  }
  const std::string name = TrimRight(Profile.PictureFile);
  if (const char* command = CommandFor(choice, true); command != nullptr && PlainName(name)) {
    RunTransfer(command, name);
  }
  if (!PlainName(name) || FileMissing(name) != 0) Profile.PictureFile = "NONE";
  NewLines(1);
}
