/*
 * Pairs each of the table layer's error codes with a short English text and hands the whole list
 * to the platform's registry in one call, so that a reported code can be shown in words.
 */
#include "engine/table/table_errors.h"

#include "engine/table/dbf_table.h"
#include "platform/error_texts.h"

namespace engine {
namespace {

constexpr platform::ErrorText kTexts[] = {
    {table_error::kBadTable, "not a valid table file"},
    {table_error::kBadRecordNumber, "record number out of range"},
    {table_error::kNoSuchField, "no such field"},
    {table_error::kWrongFieldType, "wrong field type"},
    {table_error::kBadKeyField, "unknown field in key expression"},
    {table_error::kNoMemoFile, "no memo file"},
};

}  // namespace

void RegisterTableErrorTexts() {
  platform::RegisteredErrorTexts().Add(kTexts);
}

}  // namespace engine
