#pragma once

#include "host/model/disk_model.h"

#include <string>

// Whether the sector's ID is the one the N5200 format gives a sector on
// this track: its cylinder and head, R from 1 to 26, the track's size.
bool hasUsualId(const SectorRecord& sector, unsigned cylinder, unsigned head);

// Whether the disk is an N5200 disk at all: empty when some track has the
// N5200 layout (a sector the viewer can find: its track's cylinder and
// head, R 1-26, 128 bytes in FM on cylinder 0 head 0, 256 bytes in MFM on
// every other track). Otherwise one line naming the layout the tracks do
// have, the commonest first: "not an N5200 disk: no track has 26 sectors of
// 256 bytes (MFM); its tracks hold 8 sectors of 1,024 bytes, MFM (154
// tracks)".
std::string n5200LayoutVerdict(const DiskModel& disk);
