#pragma once

#include "host/formats/image_format.h"

#include <ostream>
#include <string>

// What info prints for an image: the format, the write protection, a line
// per track with its density, sectors, size and the sectors that carry a
// mark or a fault, and a summary line.
std::string infoText(const ImageFormat& image);
// The same as one JSON object.
std::string infoJson(const ImageFormat& image);

struct ToolCommand;
int runInfo(const ToolCommand& command, std::ostream& out);
