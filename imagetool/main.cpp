// n52fd-image: the companion tool for N5200 disk images. Everything it
// does is in the n52imagetool library; this is its command line.

#include "host/files/file_size_limit.h"
#include "host/files/image_heap.h"
#include "host/files/standard_streams.h"
#include "imagetool/image_tool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything is opened: no image may take a closed stream's number.
    if (!openStandardStreams()) return 2;
    failWritesPastTheFileSizeLimit();
    std::ios::sync_with_stdio(false);
    // A conversion builds and drops images of a megabyte or more several
    // times over (the disk, its copy, the encoded file, the file read back).
    prepareImageHeap();
    return runImageTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
