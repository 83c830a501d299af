// The texts of the table layer's run-time error codes (table_error in dbf_table.h).
#pragma once

namespace engine {

// Adds them to the registry of error texts (platform/error_texts.h; engine::Start does).
void RegisterTableErrorTexts();

}  // namespace engine
