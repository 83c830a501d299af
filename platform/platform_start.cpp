/*
 * Starts the run-time support, then registers the texts of the platform's errors.
 */
#include "platform/platform_start.h"

#include "platform/dos_errors.h"
#include "platform/runtime.h"

namespace platform {

void Start(const std::string& programName) {
  StartRuntime(programName);
  RegisterPlatformErrorTexts();
}

}  // namespace platform
