// Data statements: the current block and the three typed reads.
#include "core/data_statements.h"

#include "core/last_error.h"
#include "core/saturate.h"

DataBlock* gCurrentDataBlock = nullptr;

namespace {

// The item to read, with the block advanced past it; null after a fatal report whose exit
// returned (an exit already under way).
const DataItem* TakeItem()
{
    DataBlock* block = gCurrentDataBlock;
    if (block == nullptr || block->items == nullptr || block->next < 0 || block->next >= block->count) {
        FailProgram(RTERR_OUT_OF_DATA);
        return nullptr;
    }
    return &block->items[block->next++];
}

}  // namespace

DataBlock* RestoreData(DataBlock* block)
{
    if (block != nullptr) block->next = 0;
    gCurrentDataBlock = block;
    return block;
}

void ReadDataString(BasicString& out)
{
    const DataItem* item = TakeItem();
    if (item == nullptr) return;
    if (item->text != nullptr)
        out = item->text;
    else
        out = BasicString(item->value);
}

void ReadDataNumber(double* out)
{
    const DataItem* item = TakeItem();
    if (item == nullptr) return;
    *out = item->text != nullptr ? TextToNumber(item->text) : item->value;
}

void ReadDataInt(int* out)
{
    const DataItem* item = TakeItem();
    if (item == nullptr) return;
    *out = item->text != nullptr ? TextToInt(item->text) : SaturateToInt(item->value);
}
