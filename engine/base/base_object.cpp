#include "engine/base/base_object.h"

#include "platform/error_texts.h"
#include "platform/runtime.h"

namespace engine {
namespace {

// The texts of the engine's own codes (error in base_object.h).
constexpr platform::ErrorText kBaseErrorTexts[] = {
    {error::kCollectionIndex, "collection index out of range"},
    {error::kCollectionOverflow, "collection overflow"},
};

}  // namespace

void RegisterBaseErrorTexts() {
  platform::RegisteredErrorTexts().Add(kBaseErrorTexts);
}

void BaseObject::Error(int code, int /*info*/) {
  platform::RunError(code);
}

}  // namespace engine
