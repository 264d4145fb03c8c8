#pragma once

#include "host/model/disk_model.h"

// Expects every sector of got as want has it, track by track in the same
// order: ID, recording and data, and unless marks is false the deleted mark,
// the status and whether the data was lost too. A failure names the sector
// as cylinder/head/R.
void expectSameDisk(const DiskModel& want, const DiskModel& got, bool marks = true);
