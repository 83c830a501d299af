// Memo texts as dbftool shows and takes them: the memo's bytes whole, each hard line end (CR LF)
// a '\n', long lines as they are (engine/memo/memo_bytes.h). Texts in code page 437.
#pragma once

#include <string>

namespace engine {
class DbfTable;
}

namespace dbftool {

// The memo of memo field `name` of the record in the table's buffer, as text.
std::string ReadMemoText(engine::DbfTable& table, const std::string& name);

// Stores `text` as the memo of memo field `name` of the record in the table's buffer, for the
// record write that follows at once (the memo file's header lock is held until then).
void StoreMemoText(engine::DbfTable& table, const std::string& name, const std::string& text);

// Why `text` cannot be stored as a memo: it holds the character 1Ah, which ends a memo's text, or
// it is longer than a memo can be. Empty when it can.
std::string MemoTextProblem(const std::string& text);

}  // namespace dbftool
