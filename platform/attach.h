// The attachable console's parts shared by the door's serving side
// (attach_serve.cpp) and the sysop's viewer (attach_view.cpp): where a node's
// console is found (attach_nodes.cpp) and the frames they speak
// (attach_codec.cpp). Private to the platform library.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::attach {

// ---------------------------------------------------------------------------
// The node directory.

constexpr char kNodesDir[] = "qly.nodes";
constexpr char kLockName[] = "nodes.lck";
constexpr char kHostSuffix[] = ".host";
constexpr char kSocketSuffix[] = ".sock";

// Doors of one node number in one door directory (on one host or on
// several over a shared filesystem): the first is "node1", the next
// "node1-2", and so on. Each holds its own byte of the lock file.
constexpr int kInstances = 16;
constexpr off_t kNodeSpan = off_t{1} << 20;
constexpr int kLargestNode = static_cast<int>(kNodeSpan) - 1;

// "1", "1-2": the slot k (from 0) of node as the sysop names it.
std::string SlotLabel(int node, int k);
// "node1", "node1-2": the slot's files are named after it.
std::string SlotName(int node, int k);
// The byte of the lock file the slot's door holds.
off_t SlotByte(int node, int k);
// The node and slot a name in qly.nodes stands for ("node1-2.host" is node
// 1's second); false for any other name.
bool SlotOfName(const std::string& name, int& node, int& k);
// Sets (F_WRLCK, F_UNLCK) or tests the slot's lock with an OFD command.
bool LockSlot(int fd, int node, int k, short type, int command);

std::string HostName();
// The host a running slot's door is on, "" when it does not say; with
// socketPath, the socket's path when it is not in qly.nodes ("" when it is).
std::string HostOfSlot(int nodesFd, const std::string& slot, std::string* socketPath = nullptr);

// A path that reaches name inside the directory open as dirFd, whatever
// the directory's own path and however long it is.
bool SocketAddress(int dirFd, const std::string& name, sockaddr_un& addr);

// ---------------------------------------------------------------------------
// Frames.

constexpr size_t kFrameHead = 3;
constexpr int kRowCells = 80;

// Appends a frame of type with payload (at most 65535 bytes) to out.
void PutFrame(std::string& out, char type, std::string_view payload);
// The length of the frame whose head starts at buf[at] (head included);
// the head must be there.
size_t FrameLength(std::string_view buf, size_t at);
// Takes the first whole frame off buf. False when none is complete yet.
bool TakeFrame(std::string& buf, char& type, std::string& payload);

// "S": a row (1-25) of character/attribute cells.
std::string RowPayload(int row, const uint16_t* cells);
bool ReadRow(std::string_view payload, int& row, std::array<uint16_t, kRowCells>& cells);
// "C": the cursor.
std::string CursorPayload(int row, int col, bool shown);
bool ReadCursor(std::string_view payload, int& row, int& col, bool& shown);
// "N": the node's status as --nodes shows it.
struct StatusFields {
  std::string caller, minutes, activity;
  bool attached = false;
};
std::string StatusPayload(const NodeStatus& status, bool attached);
StatusFields ReadStatus(std::string_view payload);

}  // namespace platform::attach
