#include "engine/base/base_object.h"

#include "platform/error_texts.h"
#include "platform/runtime.h"

namespace engine {
namespace {

// The texts of the engine's own codes (error in base_object.h). Every engine object needs this
// unit (the type information of BaseObject), so every program that uses the engine has them.
constexpr platform::ErrorText kBaseErrorTexts[] = {
    {error::kCollectionIndex, "collection index out of range"},
    {error::kCollectionOverflow, "collection overflow"},
};
const platform::ErrorTextRegistration kBaseErrorRegistration(kBaseErrorTexts);

}  // namespace

void BaseObject::Error(int code, int /*info*/) {
  platform::RunError(code);
}

}  // namespace engine
