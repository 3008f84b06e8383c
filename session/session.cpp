#include "dropfile/dropfile.h"

SessionRecord Session;

void ResetSession() { Session = SessionRecord{}; }
