// Implementation of the module error traps (included by screen.h).
#include <exception>
#include <new>

#include "platform/platform.h"

namespace screen_detail {
int ErrorNumberOf(const std::exception_ptr& failure);
void ClearLocalScreenForReport();
}  // namespace screen_detail

template <class Body>
void WithErrorTrap(int stage, Body&& body) {
  try {
    body();
  } catch (const platform::ProgramEnd&) {
    throw;
  } catch (...) {
    ReportFatalError(screen_detail::ErrorNumberOf(std::current_exception()), stage);
  }
}

template <class Body>
void WithDoorErrorTrap(int stage, Body&& body) {
  try {
    body();
  } catch (const platform::ProgramEnd&) {
    throw;
  } catch (...) {
    int number = screen_detail::ErrorNumberOf(std::current_exception());
    screen_detail::ClearLocalScreenForReport();
    ReportFatalError(number, stage);
  }
}
