// The texts of the table layer's run-time error codes (table_error in dbf_table.h). The layer's
// two starting points, the table (dbf_table.cpp) and the creator (dbf_creator.cpp), each register
// them, so that every program that uses either has them (platform/error_texts.h).
#pragma once

#include <span>

#include "platform/error_texts.h"

namespace engine {

extern const std::span<const platform::ErrorText> kTableErrorTexts;

}  // namespace engine
