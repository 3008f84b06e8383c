// The whole program: its start, the main menu and its operations, and the
// application's error trap.
#pragma once

#include <cstdint>
#include <string>

// The whole program: maintenance-mode test, door start, registration, menu.
// `tail` is the command tail as given. Returns the exit code.
int QuilloryMain(const std::string& tail);
// The program's version ("1.0.0"), the build's project version.
extern const char* const QuilloryVersion;
// Gives a first-time caller a last-visit record with day number 0.
void RegisterCaller();
void MainMenu();
// Main menu 2: lists the caller's own profiles and marks them "DELETE"
// once the caller says yes.
void DeleteOwnProfile();
// Marks every profile of the caller "DELETE"; the number marked.
int32_t MarkOwnProfilesDeleted();
[[noreturn]] void QuitToBbs();
// True when the command tail asked callers to enter their own profile first.
extern bool OwnProfileRule;

// The application's trap: any run-time failure in body ends in the fatal
// report with stage 0.
template <class Body>
void WithApplicationTrap(Body&& body);

// Puts every application variable back to its start value (tests).
void ResetApp();

#include "screen/screen.h"
#include "session/stages.h"

template <class Body>
void WithApplicationTrap(Body&& body) {
  WithErrorTrap(StageApplication, static_cast<Body&&>(body));
}
