// The environment that preloads the fault-injection shim into a door the
// end-to-end tests start (their build names the shim's path).
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// `point` is what the shim does ("kill:N", "full:N", or "" to only count);
// it writes its count of writes to `countFile` at exit.
inline std::vector<std::pair<std::string, std::string>> InjectionEnv(const std::string& point,
                                                                     const std::string& countFile) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  return {{"LD_PRELOAD", QUILLORY_INJECT_LIBRARY},
          {"QUILLORY_INJECT", point},
          {"QUILLORY_INJECT_COUNT", countFile},
          // The shim comes ahead of the sanitizer runtime in the load order.
          {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

}  // namespace e2e
