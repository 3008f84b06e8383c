// Stands in for the questionnaire viewer behind the card's V key until the
// viewer is built; it goes when the real one comes in.
#include "app/browse.h"
#include "door/door.h"

void ViewQuestionnaires() {
  ClearScreen(0);
  Notice("Questionnaire answers can not be viewed in this version.");
}
