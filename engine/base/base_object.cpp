#include "engine/base/base_object.h"

#include "platform/runtime.h"

namespace engine {

void BaseObject::Error(int code, int /*info*/) {
  platform::RunError(code);
}

}  // namespace engine
