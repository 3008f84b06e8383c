// Declarations shared between the door core's own units; the application
// uses door.h only.
#pragma once

// Each unit with state of its own puts it back for ResetDoor.
void ResetInputState();

// Opens the caller's line as start-up does; in "/FD" mode a connection that
// does not answer ends the door with "Fossil driver not initialized!".
void OpenCallerLine();
// Makes CarrierLost the handler of the line's carrier-loss event, enabled.
void ArmCarrierEvent();
