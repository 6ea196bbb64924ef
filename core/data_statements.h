// The reading side of the dialect's data statements: the program keeps its lists of literal
// items as DataBlocks in static data, selects one with RestoreData and reads items in order.
#pragma once
#include "core/basic_string.h"

// One literal: a number (text null) or a NUL-terminated text.
struct DataItem {
    double value;
    const char* text;
};
static_assert(sizeof(DataItem) == 16);

// A list of items and the index of the next one to read; the translator emits it by field name.
struct DataBlock {
    DataItem* items;
    int count;
    int next;
};

// The block the reads take items from; null until the first RestoreData.
extern DataBlock* gCurrentDataBlock;

// Restarts block at its first item and makes it current; returns block.
DataBlock* RestoreData(DataBlock* block);
// Next item as text (a number in its BasicString(double) form). Past the end, or with no
// block, the program fails with code 20 and out stays untouched.
void ReadDataString(BasicString& out);
// Next item as a number (a text by its leading number, 0 if none); fails like ReadDataString.
void ReadDataNumber(double* out);
// Next item as an int (saturated; a text by its leading integer); fails like ReadDataString.
void ReadDataInt(int* out);
