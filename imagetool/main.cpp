// n52fd-image: the companion tool for N5200 disk images. Everything it
// does is in the n52imagetool library; this is its command line.

#include "imagetool/image_tool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return runImageTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
