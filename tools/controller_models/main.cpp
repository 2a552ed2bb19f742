// Writes the controller model files into the folder given on the command line
// (by default the current one):  make_controller_models <folder>
#include <cstdio>
#include <string>

#include "controller_assets.h"

int main(int argc, char** argv) {
    const std::string directory = argc > 1 ? argv[1] : ".";
    std::string failed;
    if (!KST::ControllerModels::WriteControllerAssets(directory, &failed)) {
        std::fprintf(stderr, "make_controller_models: cannot write %s in %s\n", failed.c_str(), directory.c_str());
        return 1;
    }
    std::printf("make_controller_models: wrote the controller models to %s\n", directory.c_str());
    return 0;
}
