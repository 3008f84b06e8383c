// Declarations shared between the door core's own units; the application
// uses door.h only.
#pragma once

// Each unit with state of its own puts it back for ResetDoor.
void ResetInputState();
void ResetSysopState();

// The sysop keys that end in the shell or chat save the local screen; the
// status rows are drawn by StatusLine / SysopHelpLine.
// Draws the node number cell of rows 24 (shared by the status line and the
// key help).
void DrawNodeCell();

// Opens the caller's line as start-up does; in "/FD" mode a connection that
// does not answer ends the door with "Fossil driver not initialized!".
void OpenCallerLine();
// Makes CarrierLost the handler of the line's carrier-loss event, enabled.
void ArmCarrierEvent();

// Attaches the local console and keyboard to standard input and output when
// they are a terminal (not in "/FD" remote sessions, where they are the
// caller's connection).
void AttachLocalConsole();

// What DosVersion reports (5.0 unless a test puts in an older system).
void SetReportedDosVersion(int major, int minor);
