/*
 * Converts between memo texts, where a line end is one '\n', and the bytes a table stores, and
 * tells beforehand whether a text fits. StoreMemoText makes no such check itself, so callers ask
 * MemoTextProblem first.
 */
#include "dbftool/memo_fields.h"

#include <algorithm>
#include <cstdint>

#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"

namespace dbftool {
namespace {

constexpr char kEndOfText = '\x1A';

}  // namespace

std::string ReadMemoText(engine::DbfTable& table, const std::string& name) {
  return engine::MemoBytesToText(table.LoadMemoBytes(name));
}

void StoreMemoText(engine::DbfTable& table, const std::string& name, const std::string& text) {
  table.StoreMemoBytes(name, engine::MemoTextToBytes(text), engine::EndLinking::kWithRecord);
}

std::string MemoTextProblem(const std::string& text) {
  if (text.find(kEndOfText) != std::string::npos) {
    return "the character 1Ah (U+001A), which ends a memo's text";
  }
  // Each line end takes two bytes.
  auto bytes = static_cast<int64_t>(text.size()) + std::count(text.begin(), text.end(), '\n');
  if (bytes > engine::kMaxMemoTextBytes) {
    return std::to_string(bytes) + " bytes, more than the " +
           std::to_string(engine::kMaxMemoTextBytes) + " a memo can hold";
  }
  return "";
}

}  // namespace dbftool
