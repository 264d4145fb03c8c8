#pragma once

#include "host/model/disk_model.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the flux and bitcell formats write of a disk: each track one turn of
// cells as a controller formats and writes it (host/flux/track_encoder.h).

// The recording a track is written in: its sectors', or for a track
// without any, the one the N5200 layout gives it.
Recording writtenRecording(const TrackRecord& track, unsigned cylinder, unsigned head);

// The cylinders a file of the format holds of the disk: up to the last one
// the image holds, at most the format's limit.
unsigned writtenCylinders(const DiskModel& disk, unsigned mostCylinders);

// One turn of the track's cells, 1 for a transition; a sector of another
// recording than the track's is left off.
std::vector<std::uint8_t> turnCells(const TrackRecord& track, unsigned cylinder, unsigned head);

// What a flux file written from the disk would not hold, one line each:
// tracks past mostCylinders, sectors of the other recording on a track,
// faults no flux can show (such a sector is left off, as one never
// found), sectors past one turn, data of another size than its ID gives.
// An SCP leaves out a track the image does not hold; an HFE, which holds
// both sides of every cylinder, writes it blank, as a reader finds it.
void fluxWriteLosses(const DiskModel& disk, unsigned mostCylinders, std::string_view format,
                     std::vector<std::string>& losses);
