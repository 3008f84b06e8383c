// What a caller feels on the line itself, over a pseudo-terminal named to
// the door as COM1 (the sysop's console on a second one):
//   - the keystroke echo: a key typed at a DoorInput prompt (the record
//     number of Scan Profiles) until its echo is back, median and 99th
//     percentile of 3,000 keys, each followed by a backspace that is not
//     timed; the floor is cat relaying the same kind of line to itself.
//     On three kinds of line: that pseudo-terminal, a socket handed over
//     as standard input and output ("/FD"), and a loopback TCP connection
//     named by a DOOR32.SYS, with telnet on it;
//   - a 64 KB ANSI file sent with ShowFile: N at the record card, whose
//     background is the file, until the card's prompt is back; the floor is
//     cat sending the same file to the same line when a key comes.
// Goals: the echo within 1.5x of its floor, the file within 2x. Both with 10,000 and with 100,000 profiles
// in qly.dat (the card reads its record from it), with the door's peak
// memory after each and how it grows from the one to the other.
//
//   line_bench [keys]      (default 3000)
//
// Exits non-zero only when it could not measure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

// One key typed until `echo` of it is back, then a backspace until `erased`
// is back (not timed). Seconds of the key's round trip.
double EchoTime(e2e::DoorProcess& door, size_t& from, const std::string& erased) {
  double start = bench::Now();
  door.Type("x");
  if (!bench::WaitForText(door, "x", from, 5)) bench::CouldNotMeasure("no echo of a key", &door);
  double took = bench::Now() - start;
  door.Type("\b");
  if (!bench::WaitForText(door, erased, from, 5)) bench::CouldNotMeasure("no echo of a backspace", &door);
  return took;
}

// The background of the record card: 64 KB of coloured CP437 art in lines
// of 80 cells that stop short of the screen's last rows, as sysops draw them.
std::string AnsiArt() {
  const char* const colours[] = {"\x1b[0;34m", "\x1b[1;34m", "\x1b[0;36m", "\x1b[1;36m", "\x1b[1;37m"};
  const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF'};
  std::string art;
  for (int row = 0; art.size() < 65536; ++row) {
    if (row % 20 == 0) art += "\x1b[H";
    for (int col = 0; col < 80; col += 8) {
      art += colours[(row + col / 8) % 5];
      art.append(8, shades[(row * 3 + col) % 6]);
    }
    art += "\r\n";
  }
  art.resize(65536);
  return art;
}

constexpr int WarmUp = 50;

// The kinds of line the echo is measured on: how the door is started on
// it, and how cat relays it.
struct Line {
  e2e::LineKind kind;
  const char* name;
  std::vector<std::string> doorArgs;
  const char* relay;
  bool telnet;
};

const Line Lines[] = {
    {e2e::LineKind::Pty,
     "pseudo-terminal line (COM1)",
     {"door.cfg"},
     "exec cat <\"$COM1\" >\"$COM1\"",
     false},
    {e2e::LineKind::Socket, "\"/FD\" socket", {"door.cfg", "/FD"}, "exec cat", false},
    {e2e::LineKind::Tcp, "telnet on loopback TCP (DOOR32.SYS)", {"door32.cfg"}, "exec cat <&8 >&8", false},
};

struct Echo {
  std::vector<double> door, cat;
};

struct Figures {
  std::vector<Echo> echo;  // one for each of Lines
  std::vector<double> doorCards, catCards;
  long echoPeak = 0, cardPeak = 0;
};

// The door at the record-number question of Scan Profiles.
void ToRecordQuestion(e2e::DoorProcess& door, size_t& from) {
  if (!bench::WaitForMenu(door, from, 30)) bench::CouldNotMeasure("no main menu", &door);
  door.Type("5");
  if (!bench::WaitForText(door, "Enter Record Number to Start: ", from, 10))
    bench::CouldNotMeasure("no record-number question", &door);
}

// The echo on one kind of line: the door at its prompt, and cat relaying
// the same kind of line to itself. Their keys take turns, so that both
// meet the same load of the machine.
Echo MeasureEcho(const std::string& dir, const Line& line, int keys, long* peak) {
  Echo e;
  e2e::DoorProcess door;
  door.telnet = line.telnet || line.kind == e2e::LineKind::Tcp;
  door.Start(dir, line.doorArgs, {}, line.kind);
  size_t doorFrom = 0;
  ToRecordQuestion(door, doorFrom);
  // The sysop's console is drained raw from here: what the door paints on
  // it is the door's work, what an emulator makes of it is not (cat has no
  // console at all).
  door.rawSysop = true;
  e2e::DoorProcess relay;
  relay.UseProgram("/bin/sh");
  relay.telnet = line.telnet;
  relay.Start(dir, {"-c", line.relay}, {}, line.kind);
  size_t relayFrom = 0;
  for (int k = 0; k < WarmUp + keys; ++k) {
    double d = EchoTime(door, doorFrom, "\b \b");
    double c = EchoTime(relay, relayFrom, "\b");
    if (k < WarmUp) continue;
    e.door.push_back(d);
    e.cat.push_back(c);
  }
  if (peak != nullptr) *peak = bench::PeakKb(door.Pid());
  relay.HangUp();
  door.HangUp();
  door.WaitExit(30);
  return e;
}

Figures Measure(const std::string& dir, int keys, int cards) {
  const int warmUp = WarmUp;
  Figures f;
  for (const Line& line : Lines)
    f.echo.push_back(MeasureEcho(dir, line, keys, line.kind == e2e::LineKind::Pty ? &f.echoPeak : nullptr));

  e2e::DoorProcess door;
  door.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
  size_t doorFrom = 0;
  ToRecordQuestion(door, doorFrom);

  // N at the card against cat sending the file on the same kind of line
  // once per key (a line with the key ends each read), in turns.
  door.Type("1\r");
  if (!bench::WaitForText(door, "uit:", doorFrom, 10)) bench::CouldNotMeasure("no record card", &door);
  e2e::DoorProcess sender;
  sender.UseProgram("/bin/sh");
  sender.Start(dir, {"-c", "exec <\"$COM1\" >\"$COM1\"; while read -r k; do cat template.ans; done"}, {},
               e2e::LineKind::Pty);
  for (int card = 0; card < warmUp + cards; ++card) {
    double start = bench::Now();
    door.Type("N");
    if (!bench::WaitForText(door, "uit:", doorFrom, 10)) bench::CouldNotMeasure("no next card", &door);
    double d = bench::Now() - start;

    size_t before = sender.Caller().Transcript().size();
    start = bench::Now();
    sender.Type("N\n");
    if (!sender.WaitUntil([&] { return sender.Caller().Transcript().size() >= before + 65536; }, 10))
      bench::CouldNotMeasure("cat did not send the file", &sender);
    double c = bench::Now() - start;
    if (card < warmUp) continue;
    f.doorCards.push_back(d);
    f.catCards.push_back(c);
  }
  f.cardPeak = bench::PeakKb(door.Pid());
  sender.HangUp();
  door.HangUp();
  door.WaitExit(30);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
  const int cards = 200;
  const int counts[2] = {10000, 100000};
  Figures all[2];
  for (int i = 0; i < 2; ++i) {
    bench::Scratch scratch("line");
    bench::WriteSession(scratch.dir);
    // The same caller handed over by a host that writes DOOR32.SYS: telnet
    // on the TCP connection at descriptor 8.
    e2e::WriteBytes(scratch.Path("door32.cfg"),
                    e2e::JoinCrLf({scratch.Path("DOOR32.SYS"), "Bench BBS", "Bench", "Sysop"}));
    e2e::WriteBytes(
        scratch.Path("DOOR32.SYS"),
        e2e::JoinCrLf({"2", "8", "38400", "Bench BBS", "7", "BENCH CALLER", "BENCH", "30", "900", "1", "1"}));
    bench::WriteProfiles(scratch.Path("qly.dat"), counts[i]);
    e2e::WriteBytes(scratch.Path("template.ans"), AnsiArt());
    all[i] = Measure(scratch.dir, keys, cards);
  }

  const double ms = 1000;
  for (int i = 0; i < 2; ++i) {
    const Figures& f = all[i];
    const char* n = i == 0 ? "10,000" : "100,000";
    std::printf("keystroke echo at a DoorInput prompt, %d keys, %s profiles:\n", keys, n);
    for (size_t l = 0; l < f.echo.size(); ++l) {
      const Echo& e = f.echo[l];
      std::printf("  %s:\n", Lines[l].name);
      bench::Figure("    echo round trip, median", bench::Percentile(e.door, 50) * ms,
                    bench::Percentile(e.cat, 50) * ms, "ms", 1.5);
      bench::Figure("    echo round trip, 99th percentile", bench::Percentile(e.door, 99) * ms,
                    bench::Percentile(e.cat, 99) * ms, "ms", 1.5);
    }
    std::printf("64 KB ANSI file with ShowFile (the record card's background), %d cards, %s profiles:\n",
                cards, n);
    bench::Figure("  N to the card's prompt, median", bench::Percentile(f.doorCards, 50) * ms,
                  bench::Percentile(f.catCards, 50) * ms, "ms", 2);
    bench::Figure("  N to the card's prompt, 99th percentile", bench::Percentile(f.doorCards, 99) * ms,
                  bench::Percentile(f.catCards, 99) * ms, "ms", 2);
  }
  std::printf("peak memory of the door, 10,000 -> 100,000 profiles:\n");
  bench::Growth("after the keys", all[0].echoPeak, all[1].echoPeak);
  bench::Growth("after the cards", all[0].cardPeak, all[1].cardPeak);
  return 0;
}
