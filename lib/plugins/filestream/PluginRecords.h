#pragma once

// The records the media-library plug-ins exchange with their callers and
// with the Cardsift file plug-ins, under the names they carry here.

#include "outside/Cardsift/CardsiftRecords.h"

// The category session's source record: kind 0 a PC file, 1 a portable
// device (WPD) file, 2 another device file, 3 an audio CD.
using SourceInfo = DeviceFileContext;
// The block every Cardsift call opens a file with, and its status record.
using CardsiftOpenBlock = PluginFileRequest;
using CardsiftStat = PluginFileStat;
