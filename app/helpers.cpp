#include "app/app.h"
#include "platform/platform.h"

std::string MessageText;
int16_t MessageColour = 0, MessageBack = 0, MessageRow = 0, MessageCol = 0, MessageNewLine = 1;
int16_t AnswerMax = 1;

void ShowMessage() { throw platform::Fault{5}; }
void ShowMessageAt() { throw platform::Fault{5}; }
void ReadAnswer() { throw platform::Fault{5}; }
void DrawHeaderBars() { throw platform::Fault{5}; }
double AnswerValue(std::string_view) { throw platform::Fault{5}; }
