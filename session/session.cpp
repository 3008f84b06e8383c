/*
 * Defines the shared record and resets it by assigning a default-built one.
 */
#include "session/session.h"

SessionRecord Session;

void ResetSession() { Session = SessionRecord{}; }
