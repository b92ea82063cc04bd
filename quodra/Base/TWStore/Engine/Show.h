// A store as text, for diagnostics. It only reads.
#pragma once

#include <cstdio>

#include <quodra/Base/TWStore/Engine/Store.h>

namespace quodra::TWStore2::Show {

void StoreContents(const Store& store, bool showBytes, FILE* stream);
void TableContents(const Store& store, const Table& table, bool showBytes, FILE* stream);
void UnitContents(const Unit& unit, FILE* stream);
void MemoryStatistics(const Store& store, FILE* stream);

// A hex dump, 16 bytes to the line.
void ShowBytes(ByteView bytes, FILE* stream);

}  // namespace quodra::TWStore2::Show
