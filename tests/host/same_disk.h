#pragma once

#include "host/model/disk_model.h"

#include <string>

// Expects every sector of got as want has it, track by track in the same
// order: ID, recording and data, and unless marks is false the deleted mark,
// the status and whether the data was lost too. A failure names the sector
// as cylinder/head/R.
void expectSameDisk(const DiskModel& want, const DiskModel& got, bool marks = true);

// How got differs from want as reads see the disk, one line a sector
// ("1/0/3: status B0 not 00"), empty when it does not: the IDs, recording,
// mark and fault of every sector, and the data of every sector that has a
// data field. A sector want holds as never found (C0) is not on the disk.
std::string readDifferences(const DiskModel& want, const DiskModel& got);
