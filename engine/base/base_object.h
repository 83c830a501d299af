// The root of the engine's object types and its error convention.
#pragma once

namespace engine {

// Every object reports a failure by calling its own virtual Error(code, info): `code` is a DOS or
// run-time error code or one of the engine's own numbers, `info` names the failed operation.
// The default ends the program with run-time error `code` and does not return. A type that
// overrides Error may return; the failed operation then goes on as its own contract says.
class BaseObject {
 public:
  BaseObject() = default;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;
  virtual ~BaseObject() = default;

  virtual void Error(int code, int info);
};

// Error numbers of the engine's own.
namespace error {
constexpr int kCollectionIndex = 213;     // an index outside the collection
constexpr int kCollectionOverflow = 214;  // an insertion into a collection that cannot grow
}  // namespace error

// Adds the texts of the codes above to the registry of error texts (engine::Start does).
void RegisterBaseErrorTexts();

}  // namespace engine
