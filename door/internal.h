// Declarations shared between the door core's own units; the application
// uses door.h only.
#pragma once

#include <string>

// Each unit with state of its own puts it back for ResetDoor.
void ResetInputState();
void ResetExitState();

// Opens the caller's line as start-up does; in "/FD" mode a connection that
// does not answer ends the door with "Fossil driver not initialized!".
void OpenCallerLine();
// Makes CarrierLost the handler of the line's carrier-loss event, enabled.
void ArmCarrierEvent();

// The attachable console: opened by DoorStart for the session's node.
void OpenAttachableConsole();
// A key from the local keyboard or else from an attached viewer; "" none.
std::string ReadLocalKey();
bool LocalKeyWaiting();
// When the shell key came from an attached viewer, runs the sysop's shell on
// the viewer's terminal (if it is still there) and returns true; false when
// the shell belongs on the local console.
bool ShellOnAttachedConsole();

// The system log's line for the session's start (DoorStart's last step).
void LogSessionStart();
