#include "platform/platform.h"

namespace platform {
void ConsoleAttach(int, int) {}
void ConsoleRestore() {}
bool ConsoleIsTerminal() { return false; }
void ConsoleReset() {}
void ConsoleWrite(std::string_view) {}
void ConsoleSetCursor(int, int) {}
void ConsoleGetCursor(int& row, int& col) { row = col = 1; }
void ConsoleCursorVisible(bool) {}
void ConsoleSetWindow(int, int) {}
void ConsoleSetColour(int, int) {}
void ConsolePutCell(int, int, unsigned char, unsigned char) {}
void ConsoleTeletype(unsigned char) {}
void ConsoleClearWindow() {}
void ConsoleClearAll() {}
void ConsoleReadScreen(uint16_t* cells) {
  for (int i = 0; i < 2000; i++) cells[i] = 0x0720;
}
std::string ConsoleRowText(int) { return std::string(80, ' '); }
void ConsoleBeep() {}
void ConsoleSuspend() {}
void ConsoleResume() {}
char32_t Cp437ToUnicode(unsigned char ch) { return ch; }
unsigned char UnicodeToCp437(char32_t cp) { return static_cast<unsigned char>(cp); }
std::string Cp437ToUtf8(std::string_view text, bool) { return std::string(text); }
}  // namespace platform
