// The file layer: channels and the read source, memory files, data archives and the pack codec.
#pragma once
#include "files/data_archive.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "files/pack_codec.h"
#include "files/file_ops.h"
#include "files/ini_file.h"
#include "files/line_file.h"
