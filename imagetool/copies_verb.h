#pragma once

#include "host/formats/image_format.h"

#include <ostream>
#include <string>

// Every copy a flux image read of the sector C/H/R: the revolution it came
// from, its CRC results, and the bytes where it differs from the data the
// copies came to. Throws ToolError when the track holds no such sector.
std::string copiesText(const ImageFormat& image, unsigned cylinder, unsigned head, unsigned record);

struct ToolCommand;
int runCopies(const ToolCommand& command, std::ostream& out);
