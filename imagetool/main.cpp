// n52fd-image: the companion tool for N5200 disk images. Everything it
// does is in the n52imagetool library; this is its command line.

#include "host/standard_streams.h"
#include "imagetool/image_tool.h"

#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything is opened: no image may take a closed stream's number.
    if (!openStandardStreams()) return 2;
    std::ios::sync_with_stdio(false);
    // A conversion builds and drops images of a megabyte or more several
    // times over (the disk, its copy, the encoded file, the file read back).
    // Kept in the heap when dropped, the next one reuses pages already in
    // place; given back at once, every one is faulted in afresh, and on a
    // virtual machine a first touch of a page is dear.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return runImageTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
